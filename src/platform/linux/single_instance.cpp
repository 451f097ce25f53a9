// Single instance on Linux: flock() on a lock file, which the kernel drops
// when the process ends however it ends, plus a Unix socket for the
// hand-over. Only peers of the same user are heard, and a message is capped.
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "log/logging.hpp"

namespace vyk::platform {
namespace {

constexpr std::string_view kLogTarget = "vyk_zelt_lib::single_instance";
constexpr int kIoTimeoutMs = 2000;

std::string os_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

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

// Reads one message from a connected peer: everything up to the end of the
// stream, at most the cap. Empty when the peer is another user, sends too
// much or stalls.
std::optional<std::string> read_message(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    log::warn(kLogTarget, "ignored a hand-over from another user");
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  std::string message;
  char buffer[4096];
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) {
      log::warn(kLogTarget, "ignored a hand-over that did not finish in time");
      return std::nullopt;
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return message;
    message.append(buffer, static_cast<std::size_t>(got));
    if (message.size() > kMaxHandoverBytes) {
      log::warn(kLogTarget, "ignored a hand-over larger than {} bytes", kMaxHandoverBytes);
      return std::nullopt;
    }
  }
}

class LinuxInstanceServer final : public InstanceServer {
 public:
  LinuxInstanceServer(Fd lock, Fd listener, std::filesystem::path socket_path)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}

  ~LinuxInstanceServer() override {
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes a blocked accept()
    if (thread_.joinable()) thread_.join();
    ::unlink(socket_path_.c_str());
  }

  void serve(std::function<void(std::string)> on_message) override {
    if (thread_.joinable()) return;
    thread_ = std::thread([this, on_message = std::move(on_message)] {
      pthread_setname_np(pthread_self(), "vyk-instance");
      accept_loop(on_message);
    });
  }

 private:
  void accept_loop(const std::function<void(std::string)>& on_message) {
    for (;;) {
      Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the server is shutting down
      }
      try {
        if (auto message = read_message(peer.get())) {
          on_message(std::move(*message));
          const char ack = 1;
          (void)!::send(peer.get(), &ack, 1, MSG_NOSIGNAL);
        }
      } catch (const std::exception& error) {
        log::error(kLogTarget, "hand-over handling failed: {}", error.what());
      }
    }
  }

  Fd lock_;
  Fd listener_;
  std::filesystem::path socket_path_;
  std::thread thread_;
};

}  // namespace

InstanceClaim claim_instance_in(const std::filesystem::path& folder, std::string_view app_id) {
  InstanceClaim claim;
  const auto lock_path = folder / (std::string(app_id) + ".lock");
  const auto socket_path = folder / (std::string(app_id) + ".sock");
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) {
    claim.error = os_error("open " + lock_path.string());
    return claim;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      claim.outcome = InstanceClaim::Outcome::running_elsewhere;
    } else {
      claim.error = os_error("lock " + lock_path.string());
    }
    return claim;
  }
  sockaddr_un address{};
  if (!socket_address(socket_path, address)) {
    claim.error = "socket path too long: " + socket_path.string();
    return claim;
  }
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) {
    claim.error = os_error("socket");
    return claim;
  }
  ::unlink(socket_path.c_str());  // left by a copy that ended without cleaning up; we hold the lock
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    claim.error = os_error("listen on " + socket_path.string());
    return claim;
  }
  claim.outcome = InstanceClaim::Outcome::claimed;
  claim.server = std::make_unique<LinuxInstanceServer>(std::move(lock), std::move(listener), socket_path);
  return claim;
}

std::string hand_over_in(const std::filesystem::path& folder, std::string_view app_id, std::string_view message) {
  if (message.size() > kMaxHandoverBytes) return "message too large";
  sockaddr_un address{};
  if (!socket_address(folder / (std::string(app_id) + ".sock"), address)) return "socket path too long";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  Fd fd;
  // The running copy may still be between taking its lock and listening.
  for (;;) {
    fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return os_error("socket");
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if ((errno != ENOENT && errno != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
      return os_error("connect");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    if (!wait_for(fd.get(), POLLOUT, deadline)) return "timed out sending";
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("send");
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd.get(), SHUT_WR);
  char ack = 0;
  if (!wait_for(fd.get(), POLLIN, deadline) || ::read(fd.get(), &ack, 1) != 1) return "no acknowledgement";
  return {};
}

std::filesystem::path session_runtime_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
  }
  const std::filesystem::path own = "/tmp/vyk-zelt-" + std::to_string(::getuid());
  ::mkdir(own.c_str(), 0700);
  struct stat info {};
  if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return {};
  }
  return own;
}

}  // namespace vyk::platform
