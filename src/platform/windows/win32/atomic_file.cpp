// Stored files on Windows: the temporary file is created exclusively (never
// opening a file or link planted at its name), private to the user (with the
// system and the administrators) unless the caller asks for wider access, flushed, and moved over the target with
// write-through, so the move is on disk when the call returns; a target that
// another program holds open for a moment is tried again a few times. Reads open no
// link or junction in the file's place.
#include "platform/atomic_file.hpp"

#include <cstdint>

#include "platform/windows/win32/file_io.hpp"
#include "platform/windows/win32/security.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Creates `folder` and every missing parent, private to the user (with the
// system and the administrators). ERROR_SUCCESS or
// the error of the step that failed.
DWORD make_folders(const fs::path& folder) {
  if (folder.empty()) return ERROR_SUCCESS;
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_SUCCESS : ERROR_DIRECTORY;
  }
  if (!is_missing(::GetLastError())) return ::GetLastError();
  const fs::path parent = folder.parent_path();
  if (parent != folder && !parent.empty()) {
    if (DWORD error = make_folders(parent)) return error;
  }
  win32::PrivateSecurity security(win32::Guarded::stored_folder);
  if (::CreateDirectoryW(folder.c_str(), security.attributes())) return ERROR_SUCCESS;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD now = ::GetFileAttributesW(folder.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_SUCCESS;
  }
  return error;
}

// Whether `mode` lets anyone but the owner at the file.
bool shared_mode(const std::optional<fs::perms>& mode) {
  return mode && (*mode & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none;
}

// Creates "{base}.XXXXXX" exclusively; sets `path` to the name used.
UniqueHandle create_unique_temporary(const fs::path& base, const std::optional<fs::perms>& mode, fs::path& path) {
  win32::PrivateSecurity security(win32::Guarded::stored_file);
  SECURITY_ATTRIBUTES* attributes = shared_mode(mode) ? nullptr : security.attributes();
  if (!shared_mode(mode) && attributes == nullptr) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return UniqueHandle();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = base;
    path += ".";
    path += win32::random_suffix();
    UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return UniqueHandle();
}

DWORD write_temporary(UniqueHandle file, std::string_view content) {
  if (DWORD error = win32::write_all(file.get(), content)) return error;
  if (!::FlushFileBuffers(file.get())) return ::GetLastError();
  if (!::CloseHandle(file.release())) return ::GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

Result<void, WriteError> write_file_atomically(const fs::path& target, const fs::path& temporary,
                                               std::string_view content, const WriteOptions& options) {
  if (!target.has_filename()) return WriteError{WriteError::Step::no_parent, target.string(), {}};
  const fs::path folder = target.parent_path();
  if (options.create_parent) {
    if (DWORD error = make_folders(folder)) {
      return WriteError{WriteError::Step::mkdir, win32::error_text(error), folder};
    }
  }
  fs::path unique;
  UniqueHandle file = create_unique_temporary(temporary, options.mode, unique);
  if (!file) return WriteError{WriteError::Step::write_tmp, win32::last_error_text(), {}};
  if (DWORD error = write_temporary(std::move(file), content)) {
    ::DeleteFileW(unique.c_str());
    return WriteError{WriteError::Step::write_tmp, win32::error_text(error), {}};
  }
  if (const DWORD error = win32::replace_file(unique, target)) {
    ::DeleteFileW(unique.c_str());
    return WriteError{WriteError::Step::rename, win32::error_text(error), {}};
  }
  return {};
}

Result<void> overwrite_in_place(const fs::path& path, std::string_view content) {
  // The entry itself is opened, never what a link or junction there leads to.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return Error(win32::last_error_text());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return Error(win32::last_error_text());
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Error("a symbolic link, not a file");
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error("not a regular file");
  if (!::SetEndOfFile(file.get())) return Error(win32::last_error_text());
  if (DWORD error = win32::write_all(file.get(), content)) return Error(win32::error_text(error));
  if (!::FlushFileBuffers(file.get())) return Error(win32::last_error_text());
  return {};
}

Result<void> remove_file(const fs::path& path) {
  if (::DeleteFileW(path.c_str())) return {};
  const DWORD error = ::GetLastError();
  if (is_missing(error)) return {};
  return Error(win32::error_text(error));
}

ReadResult read_file(const fs::path& path, std::size_t max_bytes) {
  ReadResult result;
  result.status = ReadResult::Status::failed;
  // The entry itself is opened, never what a link or junction there leads to.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (is_missing(error)) result.status = ReadResult::Status::missing;
    result.error = win32::error_text(error);
    return result;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    result.error = win32::last_error_text();
    return result;
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag)) {
    result.error = "a symbolic link, not a file";
    return result;
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.error = "is a folder, not a file";
    return result;
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    result.error = "not a regular file";
    return result;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) {
    result.error = win32::last_error_text();
    return result;
  }
  return read_opened_file(static_cast<std::uint64_t>(size.QuadPart), max_bytes,
                          [&file](char* buffer, std::size_t capacity) -> Result<std::size_t> {
                            DWORD got = 0;
                            if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
                              return Error(win32::last_error_text());
                            }
                            return std::size_t{got};
                          });
}

}  // namespace vyk::platform
