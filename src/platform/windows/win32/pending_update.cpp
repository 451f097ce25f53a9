// On Windows a file that a process holds open can only be marked for
// deletion (its name stays until the last handle goes), so the hold is a
// file of its own, ".{name}.waiting-{id}", that the old copy keeps open
// without sharing and that is deleted when it is closed: while the old copy
// lives another process cannot open it (a sharing violation), and its end,
// a kill included, removes it. DeleteFileW is no test-and-remove either (two
// callers at the same moment both succeed), so the marker is removed by
// opening it without sharing, to be deleted on close, which only one caller
// can do.
#include "platform/pending_update.hpp"

#include <windows.h>

#include <string_view>
#include <utility>

#include "platform/self_update.hpp"
#include "platform/windows/win32/file_io.hpp"
#include "platform/windows/win32/update_names.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

std::string os_error(const std::string& what) {
  return what + ": " + win32::last_error_text();
}

// Removes `path` when this caller is the only one to open it: ERROR_SUCCESS
// then, else why not (gone, being removed or held by another caller).
DWORD remove_alone(const fs::path& path) {
  UniqueHandle file(::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file ? ERROR_SUCCESS : ::GetLastError();
}

// Whether remove_alone failed because another caller removed the file or is
// removing it.
bool removed_by_another(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

fs::path file_of(const fs::path& executable, std::wstring_view mark, const std::string& owner) {
  return win32::update_file(executable, mark, win32::widen(owner));
}

}  // namespace

struct PendingUpdate::Handle {
  fs::path marker;
  fs::path record;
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

bool PendingUpdate::take_back() {
  const DWORD error = remove_alone(handle_->marker);
  return error == ERROR_SUCCESS || !removed_by_another(error);
}

UpdateOnTrial::UpdateOnTrial(fs::path executable, std::string owner)
    : executable_(std::move(executable)), owner_(std::move(owner)) {}

std::vector<UpdateOnTrial> UpdateOnTrial::find(const fs::path& executable) {
  std::vector<UpdateOnTrial> found;
  const std::wstring pending = win32::hidden_name(executable, win32::kPendingMark);
  const fs::path pattern = executable.parent_path() / (pending + L"*");
  WIN32_FIND_DATAW item{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &item);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring_view name(item.cFileName);
    const bool file = (item.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (file && name.starts_with(pending) && name.size() > pending.size()) {
      found.push_back(UpdateOnTrial(executable, win32::narrow(name.substr(pending.size()))));
    }
  } while (::FindNextFileW(search, &item));
  ::FindClose(search);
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
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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

bool UpdateOnTrial::old_file_kept() const {
  const DWORD attributes = ::GetFileAttributesW(win32::aside_path(executable_).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

Result<void> UpdateOnTrial::put_old_version_back() {
  // The running file cannot be replaced, but it can be renamed.
  const fs::path rejected = win32::update_file(executable_, win32::kRejectedMark, win32::random_suffix());
  if (!::MoveFileExW(executable_.c_str(), rejected.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Error(os_error("move " + executable_.string() + " aside"));
  }
  if (!::MoveFileExW(win32::aside_path(executable_).c_str(), executable_.c_str(), MOVEFILE_WRITE_THROUGH)) {
    Error reason(os_error("move the old file back to " + executable_.string()));
    ::MoveFileExW(rejected.c_str(), executable_.c_str(), MOVEFILE_WRITE_THROUGH);
    return reason;
  }
  return {};
}

bool UpdateOnTrial::confirm() {
  ::DeleteFileW(file_of(executable_, win32::kStartedMark, owner_).c_str());
  return remove_alone(file_of(executable_, win32::kPendingMark, owner_)) == ERROR_SUCCESS;
}

bool UpdateOnTrial::remove_old_file() {
  return ::DeleteFileW(win32::aside_path(executable_).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

void UpdateOnTrial::discard() {
  ::DeleteFileW(file_of(executable_, win32::kPendingMark, owner_).c_str());
  ::DeleteFileW(file_of(executable_, win32::kStartedMark, owner_).c_str());
}

}  // namespace vyk::platform
