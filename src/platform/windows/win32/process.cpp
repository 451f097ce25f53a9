// Child processes on Windows: created suspended without a console window,
// placed in a job object of their own and only then resumed, so everything
// they start belongs to the job too and a child killed at its time limit
// takes its own children with it. The child inherits exactly its three
// standard handles (a handle list), so a pipe of one run never leaks into a
// child of another run running at the same time.
#include "platform/process.hpp"

#include <atomic>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/named_thread.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

constexpr std::string_view kLogTarget = "vyk_zelt_lib::process";
using SteadyClock = std::chrono::steady_clock;
using win32::UniqueHandle;

// Our environment with LC_ALL=C and, when given, PATH replaced, as a block
// of "NAME=value" texts each ended by a null, the block by one more.
std::wstring child_environment(const std::optional<std::string>& search_path) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    const auto starts_with = [&](std::wstring_view prefix) {
      return text.size() >= prefix.size() &&
             ::CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                    static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    };
    if (starts_with(L"LC_ALL=")) continue;
    if (search_path && starts_with(L"PATH=")) continue;
    block.append(text);
    block.push_back(L'\0');
  }
  if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
  block.append(L"LC_ALL=C");
  block.push_back(L'\0');
  if (search_path) {
    block.append(L"PATH=" + win32::widen(*search_path));
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program's file: a path as given (".exe" added when it has no
// extension); a bare name searched in the semicolon-separated folders of
// `search_path` or of PATH, never in the current folder.
std::optional<std::wstring> find_program(const std::string& program, const std::optional<std::string>& search_path) {
  const std::wstring name = win32::widen(program);
  const bool has_extension = std::filesystem::path(name).has_extension();
  const auto candidate = [&](const std::wstring& path) -> std::optional<std::wstring> {
    if (is_file(path)) return path;
    if (!has_extension && is_file(path + L".exe")) return path + L".exe";
    return std::nullopt;
  };
  if (program.find_first_of("\\/:") != std::string::npos) return candidate(name);
  std::wstring folders;
  if (search_path) {
    folders = win32::widen(*search_path);
  } else {
    std::wstring path(32767, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    if (length > 0 && length < path.size()) folders.assign(path.data(), length);
  }
  std::size_t start = 0;
  while (start < folders.size()) {
    std::size_t end = folders.find(L';', start);
    if (end == std::wstring::npos) end = folders.size();
    std::wstring folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    if (auto found = candidate(folder + name)) return found;
  }
  return std::nullopt;
}

// Reads a pipe to its end, or until more than `max_output` bytes came, on a
// thread of its own, then signals `done`.
class PipeReader {
 public:
  PipeReader(UniqueHandle pipe, std::size_t max_output)
      : pipe_(std::move(pipe)), done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = start_named_thread("vyk-pipe", kLogTarget, "reading a child's output", [this, max_output] {
      // Signalled however the reading ends, so a waiter never waits for nothing.
      const struct Signal {
        HANDLE event;
        ~Signal() { ::SetEvent(event); }
      } signal{done_.get()};
      char buffer[8192];
      for (;;) {
        DWORD got = 0;
        if (!::ReadFile(pipe_.get(), buffer, sizeof buffer, &got, nullptr)) {
          const DWORD error = ::GetLastError();
          if (error != ERROR_BROKEN_PIPE) error_ = win32::error_text(error);
          break;
        }
        if (got == 0) break;
        if (output_.size() + got > max_output) {
          too_much_ = true;
          break;
        }
        output_.append(buffer, got);
      }
    });
  }
  ~PipeReader() {
    if (thread_.joinable()) thread_.join();
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Whether the pipe reached its end before the deadline.
  bool wait_until(SteadyClock::time_point deadline) const {
    return ::WaitForSingleObject(done_.get(), milliseconds_until(deadline)) == WAIT_OBJECT_0;
  }
  // Waits for the reading thread: every writer of the pipe is in the job,
  // so the pipe ends once the job's processes have.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  std::string& output() { return output_; }
  const std::string& error() const { return error_; }
  // Whether the child wrote more than the cap (read once the reading ended).
  bool too_much() const { return too_much_; }

  static DWORD milliseconds_until(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
  }

 private:
  UniqueHandle pipe_;
  UniqueHandle done_;
  std::string output_;
  std::string error_;
  std::atomic<bool> too_much_{false};
  std::thread thread_;
};

// The attribute list that limits what the child inherits to `handles`.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritedHandles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

UniqueHandle make_kill_on_close_job() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return UniqueHandle();
  }
  return job;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = "no program given";
    return result;
  }
  for (const auto& argument : argv) {
    if (argument.find('\0') != std::string::npos) {
      result.error = "an argument holds a null character";
      return result;
    }
  }
  const auto program = find_program(argv[0], options.search_path);
  if (!program) {
    result.error = win32::error_text(ERROR_FILE_NOT_FOUND);
    return result;
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!::CreatePipe(&read_raw, &write_raw, &inheritable, 0)) {
    result.error = win32::last_error_text();
    return result;
  }
  UniqueHandle read_end(read_raw);
  UniqueHandle write_end(write_raw);
  ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  UniqueHandle null_in(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  UniqueHandle null_err(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                      OPEN_EXISTING, 0, nullptr));
  UniqueHandle job = make_kill_on_close_job();
  if (!null_in || !null_err || !job) {
    result.error = win32::last_error_text();
    return result;
  }
  InheritedHandles inherited({null_in.get(), write_end.get(), null_err.get()});
  if (inherited.get() == nullptr) {
    result.error = win32::last_error_text();
    return result;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = null_err.get();
  startup.lpAttributeList = inherited.get();
  std::wstring line = win32::widen(windows::command_line(argv));
  std::wstring environment = child_environment(options.search_path);
  PROCESS_INFORMATION created{};
  const BOOL started =
      ::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), nullptr, &startup.StartupInfo, &created);
  write_end.reset();
  null_in.reset();
  null_err.reset();
  if (!started) {
    result.error = win32::last_error_text();
    return result;
  }
  UniqueHandle process(created.hProcess);
  UniqueHandle thread(created.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    result.error = win32::last_error_text();
    ::TerminateProcess(process.get(), 1);
    return result;
  }
  ::ResumeThread(thread.get());

  const auto deadline = SteadyClock::now() + options.timeout;
  PipeReader reader(std::move(read_end), options.max_output);
  const bool read_to_end = reader.wait_until(deadline);
  if (read_to_end && reader.too_much()) {
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
    reader.finish();
    result.outcome = ProcessOutcome::too_much_output;
    result.error = too_much_output_error(options.max_output);
    return result;
  }
  const bool ended =
      read_to_end && ::WaitForSingleObject(process.get(), PipeReader::milliseconds_until(deadline)) == WAIT_OBJECT_0;
  if (!ended) {
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
    reader.finish();
    result.output = std::move(reader.output());
    result.outcome = ProcessOutcome::timed_out;
    result.error = "timed out";
    return result;
  }
  reader.finish();
  result.output = std::move(reader.output());
  if (!reader.error().empty()) {
    result.outcome = ProcessOutcome::failed;
    result.error = reader.error();
    return result;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) {
    result.outcome = ProcessOutcome::failed;
    result.error = "lost track of the child process";
    return result;
  }
  result.outcome = ProcessOutcome::exited;
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace vyk::platform
