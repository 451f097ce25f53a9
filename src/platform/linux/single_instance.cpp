// Single instance on Linux: flock() on a lock file, which the kernel drops
// when the process ends however it ends, plus a Unix socket for the
// hand-over, both in a folder only this user can reach. Only peers of the
// same user are heard or spoken to, a message is capped, and clients are
// served side by side, each within its own deadline, so idle connections
// cannot keep a real launch out.
#include "platform/linux/single_instance.hpp"
#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "log/guarded.hpp"
#include "log/logging.hpp"
#include "platform/environment.hpp"
#include "platform/named_thread.hpp"

namespace vyk::platform {
namespace {

constexpr std::string_view kSingleInstanceLogTarget = "vyk_zelt_lib::single_instance";
constexpr int kIoTimeoutMs = 2000;

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Waits until the descriptor is readable or writable; false on time-out.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::optional<uid_t> peer_uid(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
  return peer.uid;
}

// One connected launch, read without blocking until it closes its side.
struct Client {
  UniqueFd fd;
  std::string message;
  std::chrono::steady_clock::time_point deadline;
};

// The listening socket at `path`, the path's earlier socket replaced (the
// caller holds the lock); the reason otherwise.
Result<UniqueFd> listen_at(const std::filesystem::path& path) {
  sockaddr_un address{};
  if (!socket_address(path, address)) return Error("socket path too long: " + path.string());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return Error(os_error("socket"));
  ::unlink(path.c_str());  // left by a copy that ended without cleaning up, or handed on by an update
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    return Error(os_error("listen on " + path.string()));
  }
  return listener;
}

class LinuxInstanceServer final : public InstanceServer {
 public:
  static constexpr std::size_t kMaxClients = 32;

  LinuxInstanceServer(UniqueFd lock, UniqueFd listener, std::filesystem::path socket_path, UniqueFd wake_read,
                      UniqueFd wake_write)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        socket_path_(std::move(socket_path)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)) {}

  ~LinuxInstanceServer() override {
    std::lock_guard guard(mutex_);
    stop_thread();
    if (listener_) ::unlink(socket_path_.c_str());
  }

  void serve(std::function<void(std::string)> on_message) override {
    std::lock_guard guard(mutex_);
    if (on_message_) return;
    on_message_ = std::move(on_message);
    if (listener_) start_thread();
  }

  void pause() override {
    std::lock_guard guard(mutex_);
    stop_thread();
    if (!listener_) return;
    listener_.reset();
    ::unlink(socket_path_.c_str());
  }

  Result<void> resume() override {
    std::lock_guard guard(mutex_);
    if (listener_) return {};
    auto listener = listen_at(socket_path_);
    if (!listener) return listener.error();
    listener_ = std::move(*listener);
    if (on_message_) start_thread();
    return {};
  }

  int inheritable_claim() const override { return lock_.get(); }

 private:
  void start_thread() {
    char drained[16];
    while (::read(wake_read_.get(), drained, sizeof drained) > 0) {
    }
    thread_ = start_named_thread("vyk-instance", kSingleInstanceLogTarget, "the hand-over server",
                                 [this] { serve_loop(on_message_); });
  }

  void stop_thread() {
    if (!thread_.joinable()) return;
    const char stop = 1;
    (void)!::write(wake_write_.get(), &stop, 1);
    thread_.join();
  }

  void serve_loop(const std::function<void(std::string)>& on_message) {
    std::vector<Client> clients;
    std::vector<pollfd> polled;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(clients, [&](const Client& client) {
        if (client.deadline > now) return false;
        log::warn(kSingleInstanceLogTarget, "ignored a hand-over that did not finish in time");
        return true;
      });
      polled.assign({pollfd{wake_read_.get(), POLLIN, 0}});
      if (clients.size() < kMaxClients) polled.push_back(pollfd{listener_.get(), POLLIN, 0});
      int timeout_ms = -1;
      for (const Client& client : clients) {
        polled.push_back(pollfd{client.fd.get(), POLLIN, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now).count();
        timeout_ms = timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
      }
      if (::poll(polled.data(), polled.size(), timeout_ms) < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error(os_error("poll"));
      }
      if (polled[0].revents != 0) return;  // paused, or the server is being destroyed
      // Clients first: their indexes in `polled` follow the listener's.
      const std::size_t first_client = polled.size() - clients.size();
      for (std::size_t i = clients.size(); i-- > 0;) {
        if (polled[first_client + i].revents == 0) continue;
        if (read_some(clients[i], on_message)) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (polled.size() > 1 && polled[1].fd == listener_.get() && polled[1].revents != 0) accept_client(clients);
    }
  }

  void accept_client(std::vector<Client>& clients) {
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) return;  // gone again, or interrupted: poll tells when the next one is there
    if (peer_uid(peer.get()) != ::getuid()) {
      log::warn(kSingleInstanceLogTarget, "ignored a hand-over from another user");
      return;
    }
    clients.push_back(
        Client{std::move(peer), {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs)});
  }

  // Reads what the client has sent; true when the client is done with (its
  // message handed on, or refused).
  static bool read_some(Client& client, const std::function<void(std::string)>& on_message) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(client.fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      if (got == 0) break;
      client.message.append(buffer, static_cast<std::size_t>(got));
      if (client.message.size() > kMaxHandoverBytes) {
        log::warn(kSingleInstanceLogTarget, "ignored a hand-over larger than {} bytes", kMaxHandoverBytes);
        return true;
      }
    }
    log::guarded(kSingleInstanceLogTarget, "hand-over handling", [&] {
      on_message(std::move(client.message));
      const char ack = 1;
      (void)!::send(client.fd.get(), &ack, 1, MSG_NOSIGNAL);
    });
    return true;
  }

  UniqueFd lock_;
  UniqueFd listener_;  // none while paused
  std::filesystem::path socket_path_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::mutex mutex_;  // pause, resume and serve
  std::function<void(std::string)> on_message_;
  std::thread thread_;
};

}  // namespace

namespace {

// The lock's descriptor that an update handed to this copy, when it names
// the lock file at `lock_path` and holds its lock; the variable is taken out
// of the environment either way, so nothing this copy starts sees it.
UniqueFd handed_over_lock(const std::filesystem::path& lock_path) {
  const std::string variable(kClaimHandOverVariable);
  const auto value = environment_variable(variable.c_str());
  if (!value) return {};
  ::unsetenv(variable.c_str());
  int fd = -1;
  const auto [end, parsed] = std::from_chars(value->data(), value->data() + value->size(), fd);
  if (parsed != std::errc() || end != value->data() + value->size() || fd <= STDERR_FILENO) return {};
  struct stat inherited {};
  struct stat named {};
  if (::fstat(fd, &inherited) != 0 || ::stat(lock_path.c_str(), &named) != 0 || !S_ISREG(inherited.st_mode) ||
      inherited.st_dev != named.st_dev || inherited.st_ino != named.st_ino) {
    return {};  // not the lock file: not ours to close either
  }
  UniqueFd lock(fd);
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || ::fcntl(lock.get(), F_SETFD, FD_CLOEXEC) != 0) return {};
  return lock;
}

}  // namespace

InstanceClaim claim_instance_in(const std::filesystem::path& folder, std::string_view app_id) {
  InstanceClaim claim;
  const auto lock_path = folder / (std::string(app_id) + ".lock");
  const auto socket_path = folder / (std::string(app_id) + ".sock");
  UniqueFd lock = handed_over_lock(lock_path);
  if (!lock) {
    lock = UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
      claim.error = os_error("open " + lock_path.string());
      return claim;
    }
  }
  struct stat lock_info {};
  if (::fstat(lock.get(), &lock_info) != 0 || !S_ISREG(lock_info.st_mode) || lock_info.st_uid != ::getuid()) {
    claim.error = "the lock file " + lock_path.string() + " is not a file of this user";
    return claim;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      claim.outcome = InstanceClaim::Outcome::running_elsewhere;
      claim.error = "another copy holds it";
    } else {
      claim.error = os_error("lock " + lock_path.string());
    }
    return claim;
  }
  auto listener = listen_at(socket_path);
  if (!listener) {
    claim.error = listener.error().message();
    return claim;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    claim.error = os_error("pipe");
    return claim;
  }
  claim.outcome = InstanceClaim::Outcome::claimed;
  claim.server = std::make_unique<LinuxInstanceServer>(std::move(lock), std::move(*listener), socket_path,
                                                       UniqueFd(wake[0]), UniqueFd(wake[1]));
  return claim;
}

Result<void> hand_over_in(const std::filesystem::path& folder, std::string_view app_id, std::string_view message,
                          std::chrono::milliseconds time_limit) {
  if (message.size() > kMaxHandoverBytes) return Error("message too large");
  sockaddr_un address{};
  if (!socket_address(folder / (std::string(app_id) + ".sock"), address)) return Error("socket path too long");
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  UniqueFd fd;
  // The running copy may still be between taking its lock and listening.
  for (;;) {
    fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Error(os_error("socket"));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if ((errno != ENOENT && errno != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
      return Error(os_error("connect"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Arguments and working folder go only to a copy of this same user.
  if (const auto uid = peer_uid(fd.get()); uid != ::getuid()) {
    return Error("the copy listening there belongs to another user" +
                 (uid ? " (uid " + std::to_string(*uid) + ")" : ""));
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    if (!wait_for(fd.get(), POLLOUT, deadline)) return Error("timed out sending");
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(os_error("send"));
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd.get(), SHUT_WR);
  char ack = 0;
  if (!wait_for(fd.get(), POLLIN, deadline) || ::read(fd.get(), &ack, 1) != 1) return Error("no acknowledgement");
  return {};
}

namespace {

// A folder of this user's own that no one else may enter.
bool is_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path session_runtime_dir_in(const char* runtime_dir, const std::filesystem::path& fallback_parent) {
  if (runtime_dir != nullptr && runtime_dir[0] == '/') {
    if (is_private_folder(runtime_dir)) return runtime_dir;
    log::warn(kSingleInstanceLogTarget, "XDG_RUNTIME_DIR {} is not a folder of this user's alone; not using it",
              runtime_dir);
  }
  const std::filesystem::path own = fallback_parent / ("vyk-zelt-" + std::to_string(::getuid()));
  ::mkdir(own.c_str(), 0700);
  return is_private_folder(own) ? own : std::filesystem::path();
}

std::filesystem::path session_runtime_dir() {
  const auto runtime_dir = environment_variable("XDG_RUNTIME_DIR");
  return session_runtime_dir_in(runtime_dir ? runtime_dir->c_str() : nullptr, "/tmp");
}

InstanceClaim claim_instance(std::string_view app_id) {
  const auto folder = session_runtime_dir();
  if (folder.empty()) {
    InstanceClaim claim;
    claim.error = "no runtime folder for this session";
    return claim;
  }
  return claim_instance_in(folder, app_id);
}

Result<void> hand_over(std::string_view app_id, std::string_view message, std::chrono::milliseconds deadline) {
  const auto folder = session_runtime_dir();
  if (folder.empty()) return Error("no runtime folder for this session");
  return hand_over_in(folder, app_id, message, deadline);
}

}  // namespace vyk::platform
