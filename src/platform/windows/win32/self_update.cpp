// Self-update on Windows. A running executable cannot be overwritten or
// deleted, but it can be renamed: the new file is written beside it, the
// running one is renamed aside to "{name}.old", the new one moved into its
// place, and when that fails the old one is moved back. The new copy removes
// the copy aside once the old version has ended.
#include "platform/self_update.hpp"

#include <aclapi.h>

#include <cwchar>
#include <utility>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win32/file_io.hpp"
#include "platform/windows/win32/security.hpp"
#include "platform/windows/win32/update_names.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;
using win32::aside_path;
using win32::UniqueHandle;

// Reads the thread's last error, so it must run before any other API call can change it.
std::string os_error(const std::string& what) {
  return what + ": " + win32::last_error_text();
}

// Whether `name` is ".{name}{mark}" and six more characters, as staged and
// put-aside files are named.
bool temporary_name(std::wstring_view name, const std::wstring& prefix) {
  // The six extra characters are the random suffix: for a 10-character prefix only 16-character
  // names starting with it match.
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// Gives the open file `target` the access rules of the file at `source`.
bool copy_access_rules(const fs::path& source, HANDLE target) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Only the DACL is read; it points into descriptor, which is freed only after SetSecurityInfo
  // has used it.
  if (::GetNamedSecurityInfoW(source.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // The target handle needs WRITE_DAC, which StagedFile::create requests; owner and other parts
  // stay as created.
  const bool copied = ::SetSecurityInfo(target, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                        nullptr) == ERROR_SUCCESS;
  ::LocalFree(descriptor);
  return copied;
}

bool move(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, and without copy-allowed it
  // stays on one volume; write-through returns once the move is on disk.
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::optional<fs::path> own_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // A length equal to the buffer size means truncation, so the buffer doubles: 260, 520 and on
    // to 33280 characters, after which it gives up.
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
  // A module whose file no longer exists yields nothing.
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return fs::path(path);
}

Result<void> replacement_blocked(const fs::path& executable) {
  const DWORD attributes = ::GetFileAttributesW(executable.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Error(os_error("stat " + executable.string()));
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return Error(executable.string() + " is not a regular file");
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return Error(executable.string() + " is not writable: read-only");
  // Renaming the running file needs delete access to it (its image is open
  // with delete sharing, so this works while it runs).
  UniqueHandle file(::CreateFileW(executable.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return Error(os_error(executable.string() + " is not writable"));
  const fs::path folder = executable.parent_path();
  // A throwaway file tests that the folder admits new entries, which staging needs;
  // delete-on-close removes it when probe_file closes on return.
  const fs::path probe = folder / (L"." + executable.filename().wstring() + L".probe-" + win32::random_suffix());
  UniqueHandle probe_file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!probe_file) return Error(os_error(folder.string() + " is not writable"));
  return {};
}

struct StagedFile::Handle {
  UniqueHandle file;
};

StagedFile::StagedFile(fs::path executable, fs::path path, std::unique_ptr<Handle> handle)
    : executable_(std::move(executable)), path_(std::move(path)), handle_(std::move(handle)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : StagedFile(std::move(other.executable_), std::move(other.path_), std::move(other.handle_)) {
  // The moved-from object is marked kept, so its destructor does not delete the file this one now
  // holds.
  kept_ = std::exchange(other.kept_, true);
}

StagedFile::~StagedFile() {
  // The handle closes first, because a file opened with no sharing cannot be deleted while it is
  // open.
  handle_.reset();
  if (!kept_) ::DeleteFileW(path_.c_str());
}

Result<StagedFile> StagedFile::create(const fs::path& executable) {
  if (::GetFileAttributesW(executable.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Error(os_error("stat " + executable.string()));
  }
  const fs::path folder = executable.parent_path();
  const fs::path temp = win32::update_file(executable, win32::kStagedMark, win32::random_suffix());
  // The file starts with user-only rules that finish later replaces; if they cannot be built,
  // attributes() is null and the file gets default rules.
  win32::PrivateSecurity security(win32::Guarded::user_object);
  auto handle = std::make_unique<Handle>();
  // No sharing and CREATE_NEW: the call fails if the name exists, and no one else can open the
  // file while it is written.
  handle->file = UniqueHandle(::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, security.attributes(),
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle->file) return Error(os_error("create a file in " + folder.string()));
  return StagedFile(executable, temp, std::move(handle));
}

Result<void> StagedFile::append(std::string_view bytes) {
  if (!handle_ || !handle_->file) return Error(path_.string() + " is already finished");
  if (win32::write_all(handle_->file.get(), bytes) != ERROR_SUCCESS) return Error(os_error("write " + path_.string()));
  return {};
}

Result<void> StagedFile::finish() {
  if (!handle_ || !handle_->file) return Error(path_.string() + " is already finished");
  // The rules are copied while the WRITE_DAC handle is open, and the data flushed before close, so
  // a later rename moves complete content.
  if (!copy_access_rules(executable_, handle_->file.get())) {
    return Error(os_error("copy the access rules to " + path_.string()));
  }
  if (!::FlushFileBuffers(handle_->file.get())) return Error(os_error("sync " + path_.string()));
  // release passes the handle to CloseHandle so UniqueHandle does not close it twice; the empty
  // handle then marks the file finished for append and finish.
  if (!::CloseHandle(handle_->file.release())) return Error(os_error("close " + path_.string()));
  return {};
}

Result<fs::path> swap_in_executable(const fs::path& staged, const fs::path& executable) {
  const fs::path aside = aside_path(executable);
  // move does not replace, so an earlier aside copy must go first; a missing one is fine, but one
  // still running makes the delete and so the swap fail.
  if (!::DeleteFileW(aside.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return Error(os_error("remove the earlier copy " + aside.string()));
  }
  if (!move(executable, aside)) return Error(os_error("move " + executable.string() + " aside"));
  // The running file has already been renamed; now the staged file takes its name.
  if (!move(staged, executable)) {
    // The reason is formatted before the move back, which would overwrite the last error.
    std::string reason = os_error("move the new file to " + executable.string());
    if (!move(aside, executable)) reason += "; and the old file could not be moved back: " + win32::last_error_text();
    return Error(reason);
  }
  // The caller gets the aside path to remove the old copy later.
  return aside;
}

Result<void> restore_executable(const fs::path& kept, const fs::path& executable) {
  // The direct replace works when nothing runs from the program's path.
  if (::MoveFileExW(kept.c_str(), executable.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  // A running file cannot be replaced, but it can be renamed: the file at
  // the program's place goes aside first.
  const fs::path rejected = win32::update_file(executable, win32::kRejectedMark, win32::random_suffix());
  const bool moved_aside = move(executable, rejected);
  // A missing file at the program's place is fine: the kept copy then simply moves in.
  if (!moved_aside && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return Error(os_error("move " + executable.string() + " aside"));
  }
  if (!move(kept, executable)) {
    Error reason(os_error("move " + kept.string() + " back"));
    // Puts the rejected file back so the program's place is not left empty; the outcome of that
    // move is not reported.
    if (moved_aside) move(rejected, executable);
    return reason;
  }
  return {};
}

bool own_regular_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Folders and links never count, and the file must pass belongs_to_us before anyone deletes it.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
         win32::belongs_to_us(path.wstring());
}

void discard_file(const fs::path& path) {
  ::DeleteFileW(path.c_str());  // a running copy cannot go yet: the next start removes it
}

bool remove_replaced_copies(const fs::path& executable) {
  const std::wstring staged = win32::hidden_name(executable, win32::kStagedMark);
  const std::wstring rejected = win32::hidden_name(executable, win32::kRejectedMark);
  const std::wstring started = win32::hidden_name(executable, win32::kStartedMark);
  const std::wstring rollback = win32::hidden_name(executable, win32::kRollbackMark);
  bool all_gone = true;
  bool taken_back = false;  // a rollback record: the old file is still to go back
  // One search finds every hidden name made of a dot, the program's file name and a dot, whatever
  // mark follows.
  const fs::path pattern = executable.parent_path() / (L"." + executable.filename().wstring() + L".*");
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view name(found.cFileName);
      // Once seen in any entry it holds for the whole search, so the aside check waits until the
      // loop ends.
      taken_back = taken_back || name.starts_with(rollback);
      // Staged and rejected names need the exact suffix length, a started name only something
      // after its mark; rollback records are never deleted here.
      const bool leftover = temporary_name(name, staged) || temporary_name(name, rejected) ||
                            (name.starts_with(started) && name.size() > started.size());
      const fs::path path = executable.parent_path() / found.cFileName;
      // A file that cannot be deleted, such as a copy still running, makes the result false but
      // the search goes on.
      if (leftover && own_regular_file(path) && !::DeleteFileW(path.c_str())) all_gone = false;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  const fs::path aside = aside_path(executable);
  // The aside copy goes only when no rollback record was found; one already gone is not a failure.
  if (!taken_back && own_regular_file(aside) && !::DeleteFileW(aside.c_str()) &&
      ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    all_gone = false;
  }
  // True only when every leftover found and the aside copy are gone.
  return all_gone;
}

struct DetachedProcess::Handle {
  UniqueHandle process;
};

DetachedProcess::DetachedProcess(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
DetachedProcess::DetachedProcess(DetachedProcess&& other) noexcept = default;
DetachedProcess& DetachedProcess::operator=(DetachedProcess&& other) noexcept = default;
DetachedProcess::~DetachedProcess() = default;

bool DetachedProcess::has_ended() {
  // No handle counts as ended; otherwise a zero-timeout wait tests whether the process object is
  // signaled.
  return !handle_ || ::WaitForSingleObject(handle_->process.get(), 0) == WAIT_OBJECT_0;
}

bool DetachedProcess::ended_as_asked() const {
  // Starts nonzero so a failed query, or a process still running (STILL_ACTIVE, 259), does not
  // read as success.
  DWORD code = 1;
  return handle_ && ::GetExitCodeProcess(handle_->process.get(), &code) && code == 0;
}

bool DetachedProcess::stop(std::chrono::milliseconds deadline) {
  if (has_ended()) return true;
  ::TerminateProcess(handle_->process.get(), 1);
  return ::WaitForSingleObject(handle_->process.get(), static_cast<DWORD>(deadline.count())) == WAIT_OBJECT_0;
}

namespace {

// This process's environment with `variable` set to `value` (any earlier
// value left out), as CreateProcessW takes it.
std::wstring environment_with(const std::wstring& variable, const std::wstring& value) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  const std::wstring prefix = variable + L"=";
  // The block is a run of NUL-terminated VAR=value strings ended by one more NUL.
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // Names compare without case, as Windows treats them; the prefix includes '=' so a longer name
    // sharing the start is kept.
    if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) continue;
    block.append(entry);
    block.push_back(L'\0');
  }
  if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
  block += prefix + value;
  block.push_back(L'\0');
  // Example: setting X to 1 over A=2 and X=0 yields A=2, X=1 and the closing NUL.
  block.push_back(L'\0');
  return block;
}

}  // namespace

Result<DetachedProcess> start_detached(const fs::path& executable, const std::vector<std::string>& args,
                                       const InstanceServer* claim) {
  // The executable path goes first, as argument zero of the command line.
  std::vector<std::string> argv{executable.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring line = win32::widen(windows::command_line(argv));
  // A copy given the claim opens the mutex this process still holds.
  std::wstring environment;
  if (claim != nullptr) environment = environment_with(win32::widen(kClaimHandOverVariable), L"1");
  // Null makes CreateProcessW pass this process's own environment unchanged.
  void* environment_block = environment.empty() ? nullptr : environment.data();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // The Unicode flag matches the wide block built above; the new process group keeps Ctrl+C of
  // this console group from reaching the copy.
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  // Out of any job this process runs in, where the job allows it, so the new
  // copy outlives this one whatever started it.
  BOOL started = ::CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE,
                                  flags | CREATE_BREAKAWAY_FROM_JOB, environment_block, nullptr, &startup, &created);
  // A job that forbids breakaway refuses with access denied, so the second try starts the copy
  // inside the job.
  if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) {
    started = ::CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, flags, environment_block,
                               nullptr, &startup, &created);
  }
  if (!started) return Error(os_error("start " + executable.string()));
  ::CloseHandle(created.hThread);
  auto handle = std::make_unique<DetachedProcess::Handle>();
  handle->process = UniqueHandle(created.hProcess);
  return DetachedProcess(std::move(handle));
}

}  // namespace vyk::platform
