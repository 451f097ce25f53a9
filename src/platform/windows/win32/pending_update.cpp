// On Windows a file that a process holds open can only be marked for
// deletion (its name stays until the last handle goes), so the hold is a
// file of its own, ".{name}.waiting-{id}", that the old copy keeps open
// without sharing and that is deleted when it is closed: while the old copy
// lives another process cannot open it (a sharing violation), and its end,
// a kill included, removes it. DeleteFileW is no test-and-remove either (two
// callers at the same moment both succeed), so the new copy removes the
// marker by opening it without sharing, to be deleted on close, which only
// one caller can do; the old copy takes it back by renaming it, which fails
// while that open lasts. A marker that another program holds open (an
// antivirus, an indexer) fails the same way: only the marker being gone
// decides, so both sides try again for a while.
#include "platform/pending_update.hpp"

#include <windows.h>

#include <string_view>
#include <thread>
#include <utility>

#include "platform/self_update.hpp"
#include "platform/windows/win32/file_io.hpp"
#include "platform/windows/win32/update_names.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;
using Clock = std::chrono::steady_clock;

std::string os_error(const std::string& what) {
  return what + ": " + win32::last_error_text();
}

// Whether a failed step on the marker failed because another program holds
// it open for the moment.
bool held_open(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Runs `step` (ERROR_SUCCESS or why it failed) again while the marker is
// held open, until `retry_for` has passed; its last result.
template <typename Step>
DWORD retried_while_held(Step step, std::chrono::milliseconds retry_for) {
  const auto until = Clock::now() + retry_for;
  for (;;) {
    const DWORD error = step();
    if (!held_open(error) || Clock::now() >= until) return error;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Removes `path` when this caller is the only one to open it: ERROR_SUCCESS
// then, else why not.
DWORD remove_alone(const fs::path& path) {
  UniqueHandle file(::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file ? ERROR_SUCCESS : ::GetLastError();
}

fs::path file_of(const fs::path& executable, std::wstring_view mark, const std::string& owner) {
  return win32::update_file(executable, mark, win32::widen(owner));
}

}  // namespace

struct PendingUpdate::Handle {
  fs::path marker;
  fs::path record;
  fs::path rollback;
  UniqueHandle hold;
};

PendingUpdate::PendingUpdate(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PendingUpdate::PendingUpdate(PendingUpdate&& other) noexcept = default;

PendingUpdate::~PendingUpdate() {
  if (!handle_) return;
  ::DeleteFileW(handle_->marker.c_str());
  ::DeleteFileW(handle_->record.c_str());
}

Result<PendingUpdate> PendingUpdate::create(const fs::path& executable) {
  const std::string owner = std::to_string(::GetCurrentProcessId());
  const fs::path hold = file_of(executable, win32::kWaitingMark, owner);
  auto handle = std::make_unique<Handle>();
  handle->marker = file_of(executable, win32::kPendingMark, owner);
  handle->record = file_of(executable, win32::kStartedMark, owner);
  handle->rollback = file_of(executable, win32::kRollbackMark, owner);
  // A rollback record of this process id beside a kept file is this run's
  // own, of an earlier update whose old file could not be put back: that
  // file stays for the next start, and nothing more is installed over it.
  const fs::path kept = win32::aside_path(executable);
  if (own_regular_file(kept) && own_regular_file(handle->rollback)) {
    return Error("an earlier update could not be put back: " + kept.string() + " is still kept");
  }
  ::DeleteFileW(handle->rollback.c_str());  // a leftover of an earlier run of this very process id
  handle->hold = UniqueHandle(::CreateFileW(hold.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!handle->hold) return Error(os_error("create " + hold.string()));
  UniqueHandle marker(
      ::CreateFileW(handle->marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!marker) return Error(os_error("create " + handle->marker.string()));
  return PendingUpdate(std::move(handle));
}

bool PendingUpdate::confirmed() const {
  return ::GetFileAttributesW(handle_->marker.c_str()) == INVALID_FILE_ATTRIBUTES &&
         ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool PendingUpdate::take_back(std::chrono::milliseconds retry_for) {
  const DWORD error = retried_while_held(
      [&] {
        return ::MoveFileExW(handle_->marker.c_str(), handle_->rollback.c_str(), MOVEFILE_WRITE_THROUGH)
                   ? ERROR_SUCCESS
                   : ::GetLastError();
      },
      retry_for);
  return error != ERROR_FILE_NOT_FOUND;
}

void PendingUpdate::rolled_back() {
  ::DeleteFileW(handle_->rollback.c_str());
}

UpdateOnTrial::UpdateOnTrial(fs::path executable, std::string owner, bool taken_back)
    : executable_(std::move(executable)), owner_(std::move(owner)), taken_back_(taken_back) {}

std::vector<UpdateOnTrial> UpdateOnTrial::find(const fs::path& executable) {
  std::vector<UpdateOnTrial> found;
  for (const bool taken_back : {false, true}) {
    const std::wstring prefix = win32::hidden_name(executable, taken_back ? win32::kRollbackMark : win32::kPendingMark);
    const fs::path pattern = executable.parent_path() / (prefix + L"*");
    WIN32_FIND_DATAW item{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring_view name(item.cFileName);
      const bool file = (item.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
      if (file && name.starts_with(prefix) && name.size() > prefix.size() &&
          own_regular_file(executable.parent_path() / item.cFileName)) {
        found.push_back(UpdateOnTrial(executable, win32::narrow(name.substr(prefix.size())), taken_back));
      }
    } while (::FindNextFileW(search, &item));
    ::FindClose(search);
  }
  return found;
}

Result<bool> UpdateOnTrial::record_start() {
  const fs::path record = file_of(executable_, win32::kStartedMark, owner_);
  const std::string own_id = std::to_string(::GetCurrentProcessId());
  UniqueHandle file(
      ::CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) {
    (void)win32::write_all(file.get(), own_id);  // an empty record only reads as another start's
    return true;
  }
  if (::GetLastError() != ERROR_FILE_EXISTS) return Error(os_error("create " + record.string()));
  file = UniqueHandle(::CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  char recorded[32];
  DWORD size = 0;
  if (!file || !::ReadFile(file.get(), recorded, sizeof recorded, &size, nullptr)) return false;
  return std::string_view(recorded, size) == own_id;
}

bool UpdateOnTrial::old_copy_waiting() const {
  const fs::path hold = file_of(executable_, win32::kWaitingMark, owner_);
  UniqueHandle file(::CreateFileW(hold.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !file && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

fs::path UpdateOnTrial::kept_path() const {
  return win32::aside_path(executable_);
}

UpdateOnTrial::KeptFile UpdateOnTrial::kept_file() const {
  const fs::path kept = kept_path();
  if (::GetFileAttributesW(kept.c_str()) == INVALID_FILE_ATTRIBUTES) return KeptFile::none;
  return own_regular_file(kept) ? KeptFile::own : KeptFile::foreign;
}

Result<void> UpdateOnTrial::put_old_version_back() {
  if (kept_file() != KeptFile::own) return Error(kept_path().string() + " is not a file of this user's");
  return restore_executable(kept_path(), executable_);
}

bool UpdateOnTrial::confirm(std::chrono::milliseconds retry_for) {
  ::DeleteFileW(file_of(executable_, win32::kStartedMark, owner_).c_str());
  const fs::path marker = file_of(executable_, win32::kPendingMark, owner_);
  return retried_while_held([&] { return remove_alone(marker); }, retry_for) == ERROR_SUCCESS;
}

bool UpdateOnTrial::remove_old_file() {
  if (kept_file() != KeptFile::own) return true;
  return ::DeleteFileW(kept_path().c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

void UpdateOnTrial::discard() {
  ::DeleteFileW(file_of(executable_, taken_back_ ? win32::kRollbackMark : win32::kPendingMark, owner_).c_str());
  ::DeleteFileW(file_of(executable_, win32::kStartedMark, owner_).c_str());
}

}  // namespace vyk::platform
