// Folder handles on Windows: one directory handle, and every entry opened
// relative to it (NtCreateFile with a root directory) with the reparse
// point itself opened rather than followed. A junction, a symbolic link or
// a mount point (any name-surrogate reparse point) is deleted as an entry,
// never entered, so a walk never leaves the folder it was given or crosses
// into another volume. A tree is walked without recursion. Deleting sets the delete disposition on the handle
// that was checked, so the entry deleted is the one that was looked at.
#include "platform/folder_handle.hpp"

#include <windows.h>

#include <winternl.h>

#include <vector>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

struct FolderHandle::Native {
  win32::UniqueHandle handle;
};

namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Windows 10 1607's extended disposition; older headers lack its name.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Only a plain name directly inside the folder is acted on (no separator,
// no drive or stream colon).
bool plain_name(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

// Opens `name` inside the folder `parent`: the entry itself when `follow` is
// false. ERROR_SUCCESS or the Win32 error.
DWORD open_relative(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG options, bool follow,
                    UniqueHandle& opened) {
  if (name.size() * sizeof(wchar_t) > 0xFFFF) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK status_block{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr, 0, kShareAll, FILE_OPEN,
                     options | FILE_SYNCHRONOUS_IO_NONALERT | (follow ? 0 : FILE_OPEN_REPARSE_POINT), nullptr, 0);
  if (status < 0) return ::RtlNtStatusToDosError(status);
  opened.reset(handle);
  return ERROR_SUCCESS;
}

struct Attributes {
  DWORD attributes = 0;
  bool link = false;  // a name-surrogate reparse point
  bool folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

std::optional<Attributes> attributes_of(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return std::nullopt;
  Attributes result;
  result.attributes = tag.FileAttributes;
  result.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
  return result;
}

FolderEntry::Kind entry_kind(const Attributes& attributes) {
  return attributes.folder() ? FolderEntry::Kind::folder : FolderEntry::Kind::regular_file;
}

// Marks the open entry for deletion; it goes when its last handle closes.
// A read-only file is deleted too, as Linux would unlink it.
DWORD delete_open(HANDLE handle) {
  FILE_DISPOSITION_INFO_EX extended{};
  extended.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                   FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &extended, sizeof extended)) return ERROR_SUCCESS;
  const DWORD error = ::GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
      error != ERROR_CALL_NOT_IMPLEMENTED) {
    return error;
  }
  FILE_DISPOSITION_INFO plain{};
  plain.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain) ? ERROR_SUCCESS
                                                                                         : ::GetLastError();
}

// Deletes an entry that is not a real folder. ERROR_SUCCESS or the error.
DWORD delete_entry(HANDLE parent, std::wstring_view name) {
  UniqueHandle entry;
  if (DWORD error = open_relative(parent, name, DELETE | FILE_READ_ATTRIBUTES, 0, false, entry)) return error;
  const auto attributes = attributes_of(entry.get());
  if (!attributes) return ::GetLastError();
  if (attributes->folder() && !attributes->link) return ERROR_DIRECTORY;
  return delete_open(entry.get());
}

// One folder on the way from the walk's top down to where it is now.
struct Level {
  UniqueHandle folder;
  std::wstring name;
  std::vector<std::wstring> folders;  // folders met in its listing, not yet handled
};

// Deletes every entry of the level's folder that is not a folder and keeps
// the names of its folders for later; the listing ends at the first error.
// A folder that is a reparse point is kept as a folder here: it is opened
// and checked before it is entered, and a link is then deleted as an entry.
void clear_files(Level& level, const std::function<void(const std::wstring&)>& failed) {
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(level.folder.get(), kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
    kind = FileIdBothDirectoryInfo;
    std::size_t offset = 0;
    for (;;) {
      const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      std::wstring name(item->FileName, item->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        if ((item->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          level.folders.push_back(std::move(name));
        } else if (delete_entry(level.folder.get(), name) != ERROR_SUCCESS) {
          failed(name);
        }
      }
      if (item->NextEntryOffset == 0) break;
      offset += item->NextEntryOffset;
    }
  }
}

// Opens the folder `name` inside `parent` for the walk. A link in its place
// (a junction, a symbolic link, a mount point) is deleted as an entry
// instead and `opened` stays empty. ERROR_SUCCESS or the error.
DWORD open_for_walk(HANDLE parent, const std::wstring& name, UniqueHandle& opened) {
  UniqueHandle folder;
  if (DWORD error = open_relative(parent, name, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_DIRECTORY_FILE, false, folder)) {
    return error;
  }
  const auto attributes = attributes_of(folder.get());
  if (!attributes) return ::GetLastError();
  if (attributes->link) return delete_open(folder.get());
  opened = std::move(folder);
  return ERROR_SUCCESS;
}

fs::path path_of(const std::vector<Level>& levels, const std::wstring& last = {}) {
  fs::path path;
  for (const auto& level : levels) path /= level.name;
  if (!last.empty()) path /= last;
  return path;
}

// Deletes the folder `name` inside `parent` depth first without recursion:
// the stack of folders on the way down lives on the heap (one handle for
// each level, which also keeps the way back up to the very folder that was
// entered), and memory grows with the folders still to handle.
bool remove_tree_at(HANDLE parent, const std::wstring& name, const std::function<void(const fs::path&)>& failed) {
  UniqueHandle top;
  if (open_for_walk(parent, name, top) != ERROR_SUCCESS) return false;
  if (!top) return true;  // a link, deleted as an entry
  std::vector<Level> levels;
  levels.push_back({std::move(top), name, {}});
  const auto failed_here = [&](const std::wstring& entry) { failed(path_of(levels, entry)); };
  clear_files(levels.back(), failed_here);
  for (;;) {
    Level& level = levels.back();
    if (!level.folders.empty()) {
      const std::wstring child = std::move(level.folders.back());
      level.folders.pop_back();
      UniqueHandle opened;
      if (open_for_walk(level.folder.get(), child, opened) != ERROR_SUCCESS) {
        failed_here(child);
      } else if (opened) {
        levels.push_back({std::move(opened), child, {}});
        clear_files(levels.back(), failed_here);
      }
      continue;
    }
    // Emptied as far as it could be: marked for deletion, it goes when its
    // handle closes.
    const bool marked = delete_open(level.folder.get()) == ERROR_SUCCESS;
    level.folder.reset();
    const std::wstring done = std::move(level.name);
    levels.pop_back();
    if (levels.empty()) return marked;
    if (!marked) failed_here(done);
  }
}

}  // namespace

FolderHandle::FolderHandle(const fs::path& folder) {
  UniqueHandle handle(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD error = ::GetLastError();
    missing_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    error_ = win32::error_text(error);
    return;
  }
  const auto attributes = attributes_of(handle.get());
  if (!attributes || !attributes->folder()) {
    error_ = win32::error_text(ERROR_DIRECTORY);
    return;
  }
  native_ = std::make_unique<Native>(Native{std::move(handle)});
}

FolderHandle::~FolderHandle() = default;

bool FolderHandle::is_open() const {
  return native_ != nullptr;
}

FolderEntry FolderHandle::entry(const std::string& name) const {
  FolderEntry entry;
  const std::wstring wide = win32::widen(name);
  if (!native_ || !plain_name(wide)) return entry;
  UniqueHandle own;
  if (open_relative(native_->handle.get(), wide, FILE_READ_ATTRIBUTES, 0, false, own) != ERROR_SUCCESS) return entry;
  const auto attributes = attributes_of(own.get());
  if (!attributes) return entry;
  entry.is_link = attributes->link;
  if (!entry.is_link) {
    entry.kind = entry_kind(*attributes);
    return entry;
  }
  UniqueHandle target;
  if (open_relative(native_->handle.get(), wide, FILE_READ_ATTRIBUTES, 0, true, target) == ERROR_SUCCESS) {
    if (const auto followed = attributes_of(target.get())) entry.kind = entry_kind(*followed);
  }
  return entry;
}

Result<void> FolderHandle::remove_entry(const std::string& name) const {
  if (!native_) return Error(win32::error_text(ERROR_INVALID_HANDLE));
  const std::wstring wide = win32::widen(name);
  if (!plain_name(wide)) return Error(win32::error_text(ERROR_INVALID_NAME));
  if (DWORD error = delete_entry(native_->handle.get(), wide)) return Error(win32::error_text(error));
  return {};
}

bool FolderHandle::remove_tree(const std::string& name, const TreeRemoval& report) const {
  const std::wstring wide = win32::widen(name);
  if (!native_ || !plain_name(wide)) return false;
  return remove_tree_at(native_->handle.get(), wide, report.failed);
}

}  // namespace vyk::platform
