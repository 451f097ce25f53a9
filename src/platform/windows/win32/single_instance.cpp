// Single instance on Windows: a named mutex in the session's own namespace
// ("Local\") marks the claim, and a named pipe whose name carries the
// session and the user's SID takes the hand-over. Only the user may open
// the pipe (its access rules name that SID alone), a launch speaks only to
// a pipe served by a process of its own user, the first pipe instance is
// created exclusively so no one can take its name first, and remote clients
// are refused. The server reads each connected launch with overlapped I/O,
// side by side and each within its own deadline, on one thread; a message
// is capped.
#include "platform/single_instance.hpp"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "log/logging.hpp"
#include "platform/named_thread.hpp"
#include "platform/windows/win32/security.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using win32::UniqueHandle;

constexpr std::string_view kSingleInstanceLogTarget = "vyk_zelt_lib::single_instance";
constexpr auto kClientDeadline = std::chrono::milliseconds(2000);
constexpr std::size_t kMaxClients = 32;
constexpr DWORD kPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;

DWORD milliseconds_until(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
}

std::wstring mutex_name(std::string_view app_id) {
  return L"Local\\" + win32::widen(app_id) + L".instance";
}

std::optional<std::wstring> pipe_name(std::string_view app_id) {
  const auto sid = win32::current_user_sid_text();
  DWORD session = 0;
  if (!sid || !::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return std::nullopt;
  return L"\\\\.\\pipe\\" + win32::widen(app_id) + L"-" + std::to_wstring(session) + L"-" + *sid;
}

UniqueHandle create_pipe_instance(const std::wstring& name, bool first) {
  win32::PrivateSecurity security(win32::Guarded::user_object);
  if (!security.valid()) return UniqueHandle();
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return UniqueHandle(::CreateNamedPipeW(name.c_str(), open_mode, kPipeMode, PIPE_UNLIMITED_INSTANCES, 4096,
                                         static_cast<DWORD>(kMaxHandoverBytes), 0, security.attributes()));
}

// One overlapped operation on a pipe: its event and its state.
struct Pending {
  Pending() : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) { reset(); }
  void reset() {
    ::ResetEvent(event.get());
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
  }
  UniqueHandle event;
  OVERLAPPED overlapped{};
  char buffer[4096];  // where a read lands; never moves while one is pending
};

// Cancels what is pending on `pipe` and waits until the system has let go
// of the buffers.
void cancel(HANDLE pipe, Pending& pending) {
  DWORD ignored = 0;
  if (::CancelIoEx(pipe, &pending.overlapped) || ::GetLastError() != ERROR_NOT_FOUND) {
    ::GetOverlappedResult(pipe, &pending.overlapped, &ignored, TRUE);
  }
}

// One connected launch.
struct Client {
  enum class Step { reading, acknowledged };
  UniqueHandle pipe;
  std::unique_ptr<Pending> pending = std::make_unique<Pending>();
  std::string message;
  Step step = Step::reading;
  SteadyClock::time_point deadline;

  // Starts the next read; false when the pipe has failed. A read that
  // completes at once signals its event here too (not every system does),
  // so the server loop always sees it.
  bool read() {
    pending->reset();
    if (::ReadFile(pipe.get(), pending->buffer, sizeof pending->buffer, nullptr, &pending->overlapped)) {
      ::SetEvent(pending->event.get());
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_MORE_DATA) ::SetEvent(pending->event.get());
    return error == ERROR_IO_PENDING || error == ERROR_MORE_DATA;
  }
  void drop() {
    cancel(pipe.get(), *pending);
    ::DisconnectNamedPipe(pipe.get());
    pipe.reset();
  }
};

class WindowsInstanceServer final : public InstanceServer {
 public:
  WindowsInstanceServer(UniqueHandle mutex, UniqueHandle listener, std::wstring pipe)
      : mutex_(std::move(mutex)),
        listener_(std::move(listener)),
        pipe_(std::move(pipe)),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~WindowsInstanceServer() override {
    std::lock_guard guard(mutex_lock_);
    stop_thread();
  }
  WindowsInstanceServer(const WindowsInstanceServer&) = delete;
  WindowsInstanceServer& operator=(const WindowsInstanceServer&) = delete;

  bool ready() const { return static_cast<bool>(stop_); }

  void serve(std::function<void(std::string)> on_message) override {
    std::lock_guard guard(mutex_lock_);
    if (on_message_) return;
    on_message_ = std::move(on_message);
    if (listener_) start_thread();
  }

  // The mutex stays open: it names the claim for as long as any copy holds
  // it. Only the pipe goes, so the new copy can make it afresh.
  void pause() override {
    std::lock_guard guard(mutex_lock_);
    stop_thread();
    listener_.reset();
  }

  Result<void> resume() override {
    std::lock_guard guard(mutex_lock_);
    if (listener_) return {};
    UniqueHandle listener = create_pipe_instance(pipe_, true);
    if (!listener) {
      const DWORD error = ::GetLastError();
      return Error(error == ERROR_ACCESS_DENIED ? "another copy holds it"
                                                : "open the hand-over pipe: " + win32::error_text(error));
    }
    listener_ = std::move(listener);
    if (on_message_) start_thread();
    return {};
  }

  int inheritable_claim() const override { return -1; }

 private:
  // Starts waiting for the next launch on the listening instance.
  void listen() {
    connect_.reset();
    connected_early_ = false;
    if (::ConnectNamedPipe(listener_.get(), &connect_.overlapped)) return;
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
      // A launch connected before the server listened: no operation is
      // pending, so the overlapped result says nothing.
      connected_early_ = true;
      ::SetEvent(connect_.event.get());
    } else if (error != ERROR_IO_PENDING) {
      throw std::runtime_error("listen on the hand-over pipe: " + win32::error_text(error));
    }
  }

  void start_thread() {
    ::ResetEvent(stop_.get());
    thread_ = start_named_thread("vyk-instance", kSingleInstanceLogTarget, "the hand-over server",
                                 [this] { serve_loop(on_message_); });
  }

  void stop_thread() {
    if (!thread_.joinable()) return;
    ::SetEvent(stop_.get());
    thread_.join();
  }

  void serve_loop(const std::function<void(std::string)>& on_message) {
    std::vector<Client> clients;
    listen();
    struct Closer {
      std::vector<Client>& clients;
      WindowsInstanceServer& server;
      ~Closer() {
        for (auto& client : clients) client.drop();
        cancel(server.listener_.get(), server.connect_);
      }
    } closer{clients, *this};
    for (;;) {
      const auto now = SteadyClock::now();
      std::erase_if(clients, [&](Client& client) {
        if (client.deadline > now) return false;
        if (client.step == Client::Step::reading)
          log::warn(kSingleInstanceLogTarget, "ignored a hand-over that did not finish in time");
        client.drop();
        return true;
      });
      std::vector<HANDLE> waited{stop_.get()};
      const bool accepting = clients.size() < kMaxClients;
      if (accepting) waited.push_back(connect_.event.get());
      const std::size_t first_client = waited.size();
      DWORD timeout = INFINITE;
      for (const Client& client : clients) {
        waited.push_back(client.pending->event.get());
        timeout = std::min(timeout, milliseconds_until(client.deadline));
      }
      const DWORD woken = ::WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(), FALSE, timeout);
      if (woken == WAIT_FAILED) throw std::runtime_error("wait: " + win32::last_error_text());
      if (woken == WAIT_OBJECT_0) return;  // paused, or the server is being destroyed
      for (std::size_t i = clients.size(); i-- > 0;) {
        if (::WaitForSingleObject(waited[first_client + i], 0) != WAIT_OBJECT_0) continue;
        if (progress(clients[i], on_message)) {
          clients[i].drop();
          clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      if (accepting && ::WaitForSingleObject(connect_.event.get(), 0) == WAIT_OBJECT_0) accept(clients);
    }
  }

  void accept(std::vector<Client>& clients) {
    DWORD ignored = 0;
    const bool connected = connected_early_ ||
                           ::GetOverlappedResult(listener_.get(), &connect_.overlapped, &ignored, FALSE) ||
                           ::GetLastError() == ERROR_PIPE_CONNECTED;
    UniqueHandle next = create_pipe_instance(pipe_, false);
    if (!next) throw std::runtime_error("open the next hand-over pipe: " + win32::last_error_text());
    UniqueHandle accepted = std::exchange(listener_, std::move(next));
    if (connected) {
      Client client;
      client.pipe = std::move(accepted);
      client.deadline = SteadyClock::now() + kClientDeadline;
      if (client.read()) clients.push_back(std::move(client));
    }
    listen();
  }

  // Moves a client on after its operation completed; true when it is done
  // with (its message handed on, or refused).
  static bool progress(Client& client, const std::function<void(std::string)>& on_message) {
    DWORD got = 0;
    const bool ok = ::GetOverlappedResult(client.pipe.get(), &client.pending->overlapped, &got, FALSE);
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (client.step == Client::Step::acknowledged) return true;  // it read the answer and closed
    if (!ok && error != ERROR_MORE_DATA) return true;
    client.message.append(client.pending->buffer, got);
    if (client.message.size() > kMaxHandoverBytes) {
      log::warn(kSingleInstanceLogTarget, "ignored a hand-over larger than {} bytes", kMaxHandoverBytes);
      return true;
    }
    if (!ok) return !client.read();  // the rest of the message follows
    try {
      on_message(std::move(client.message));
    } catch (const std::exception& failure) {
      log::error(kSingleInstanceLogTarget, "hand-over handling failed: {}", failure.what());
      return true;
    }
    // Answer, then wait (within the deadline) for the launch to close its
    // side, so the answer is read before the pipe goes.
    const char ack = 1;
    Pending write;
    const BOOL answered = ::WriteFile(client.pipe.get(), &ack, 1, nullptr, &write.overlapped);
    if (!answered && ::GetLastError() != ERROR_IO_PENDING) return true;
    if (!answered && ::WaitForSingleObject(write.event.get(), milliseconds_until(client.deadline)) != WAIT_OBJECT_0) {
      cancel(client.pipe.get(), write);
      return true;
    }
    client.step = Client::Step::acknowledged;
    return !client.read();
  }

  UniqueHandle mutex_;
  UniqueHandle listener_;  // none while paused
  std::wstring pipe_;
  UniqueHandle stop_;
  std::mutex mutex_lock_;  // pause, resume and serve
  std::function<void(std::string)> on_message_;
  Pending connect_;
  bool connected_early_ = false;
  std::thread thread_;
};

// Waits for an overlapped operation on `pipe` until the deadline; the
// bytes moved, or nothing (the operation then cancelled).
std::optional<DWORD> finish(HANDLE pipe, Pending& pending, BOOL started, SteadyClock::time_point deadline) {
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return std::nullopt;
  if (!started && ::WaitForSingleObject(pending.event.get(), milliseconds_until(deadline)) != WAIT_OBJECT_0) {
    cancel(pipe, pending);
    return std::nullopt;
  }
  DWORD moved = 0;
  if (!::GetOverlappedResult(pipe, &pending.overlapped, &moved, FALSE)) return std::nullopt;
  return moved;
}

}  // namespace

InstanceClaim claim_instance(std::string_view app_id) {
  InstanceClaim claim;
  const auto pipe = pipe_name(app_id);
  if (!pipe) {
    claim.error = "cannot tell this user or session: " + win32::last_error_text();
    return claim;
  }
  win32::PrivateSecurity security(win32::Guarded::user_object);
  UniqueHandle mutex(::CreateMutexW(security.attributes(), FALSE, mutex_name(app_id).c_str()));
  const DWORD created = ::GetLastError();
  if (!mutex) {
    claim.error = created == ERROR_ACCESS_DENIED ? "the instance is held by another user"
                                                 : "create the instance mutex: " + win32::error_text(created);
    return claim;
  }
  // A copy that an update started is given the claim of the copy that
  // started it, which holds the mutex and has closed its pipe meanwhile.
  const std::wstring variable = win32::widen(kClaimHandOverVariable);
  const bool handed_over = ::GetEnvironmentVariableW(variable.c_str(), nullptr, 0) > 0;
  ::SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (created == ERROR_ALREADY_EXISTS && !handed_over) {
    claim.outcome = InstanceClaim::Outcome::running_elsewhere;
    claim.error = "another copy holds it";
    return claim;
  }
  UniqueHandle listener = create_pipe_instance(*pipe, true);
  if (!listener) {
    const DWORD error = ::GetLastError();
    claim.error = error == ERROR_ACCESS_DENIED ? "the hand-over pipe is held by another program"
                                               : "open the hand-over pipe: " + win32::error_text(error);
    return claim;
  }
  auto server = std::make_unique<WindowsInstanceServer>(std::move(mutex), std::move(listener), *pipe);
  if (!server->ready()) {
    claim.error = "create an event: " + win32::last_error_text();
    return claim;
  }
  claim.outcome = InstanceClaim::Outcome::claimed;
  claim.server = std::move(server);
  return claim;
}

Result<void> hand_over(std::string_view app_id, std::string_view message, std::chrono::milliseconds time_limit) {
  if (message.size() > kMaxHandoverBytes) return Error("message too large");
  const auto name = pipe_name(app_id);
  if (!name) return Error("cannot tell this user or session: " + win32::last_error_text());
  const auto deadline = SteadyClock::now() + time_limit;
  UniqueHandle pipe;
  // The running copy may still be between its claim and its first listen.
  for (;;) {
    pipe.reset(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) break;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || SteadyClock::now() >= deadline) {
      return Error("connect: " + win32::error_text(error));
    }
    if (error == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(name->c_str(), std::max<DWORD>(1, milliseconds_until(deadline)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Arguments and working folder go only to a copy of this same user.
  ULONG server_pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &server_pid)) return Error("cannot tell who listens there");
  UniqueHandle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_pid));
  if (!server || !win32::same_user_as_us(server.get()))
    return Error("the copy listening there belongs to another user");
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
    return Error("pipe mode: " + win32::last_error_text());

  Pending write;
  const BOOL written =
      ::WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &write.overlapped);
  const auto sent = finish(pipe.get(), write, written, deadline);
  if (!sent || *sent != message.size())
    return Error("timed out sending" + (sent ? std::string() : ": " + win32::last_error_text()));
  char ack = 0;
  Pending read;
  const BOOL answered = ::ReadFile(pipe.get(), &ack, 1, nullptr, &read.overlapped);
  const auto got = finish(pipe.get(), read, answered, deadline);
  if (!got || *got != 1) return Error("no acknowledgement" + (got ? std::string() : ": " + win32::last_error_text()));
  return {};
}

}  // namespace vyk::platform
