// Self-update on Windows. A running executable cannot be overwritten or
// deleted, but it can be renamed: the new file is written beside it, the
// running one is renamed aside to "{name}.old", the new one moved into its
// place, and when that fails the old one is moved back. The copy aside is
// removed at the next start, when nothing runs from it any more.
#include "platform/self_update.hpp"

#include <aclapi.h>

#include <variant>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win32/file_io.hpp"
#include "platform/windows/win32/security.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

constexpr std::wstring_view kAsideSuffix = L".old";
constexpr std::wstring_view kUpdateMark = L".update-";

std::string os_error(const std::string& what) {
  return what + ": " + win32::last_error_text();
}

fs::path aside_path(const fs::path& executable) {
  fs::path aside = executable;
  aside += kAsideSuffix;
  return aside;
}

// Gives the open file `target` the access rules of the file at `source`.
bool copy_access_rules(const fs::path& source, HANDLE target) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(source.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool copied = ::SetSecurityInfo(target, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                        nullptr) == ERROR_SUCCESS;
  ::LocalFree(descriptor);
  return copied;
}

bool move(const fs::path& from, const fs::path& to) {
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
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return fs::path(path);
}

std::optional<std::string> replacement_blocked(const fs::path& executable) {
  const DWORD attributes = ::GetFileAttributesW(executable.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return os_error("stat " + executable.string());
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return executable.string() + " is not a regular file";
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return executable.string() + " is not writable: read-only";
  // Renaming the running file needs delete access to it (its image is open
  // with delete sharing, so this works while it runs).
  UniqueHandle file(::CreateFileW(executable.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return os_error(executable.string() + " is not writable");
  const fs::path folder = executable.parent_path();
  const fs::path probe = folder / (L"." + executable.filename().wstring() + L".probe-" + win32::random_suffix());
  UniqueHandle probe_file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!probe_file) return os_error(folder.string() + " is not writable");
  return std::nullopt;
}

std::variant<fs::path, std::string> stage_executable(const fs::path& executable, std::string_view contents) {
  if (::GetFileAttributesW(executable.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return os_error("stat " + executable.string());
  }
  const fs::path folder = executable.parent_path();
  const fs::path temp =
      folder / (L"." + executable.filename().wstring() + std::wstring(kUpdateMark) + win32::random_suffix());
  win32::PrivateSecurity security(win32::Guarded::user_object);
  UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, security.attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return os_error("create a file in " + folder.string());
  const auto fail = [&](const std::string& what) {
    std::string reason = os_error(what);
    file.reset();
    ::DeleteFileW(temp.c_str());
    return reason;
  };
  if (win32::write_all(file.get(), contents) != ERROR_SUCCESS) return fail("write " + temp.string());
  if (!copy_access_rules(executable, file.get())) return fail("copy the access rules to " + temp.string());
  if (!::FlushFileBuffers(file.get())) return fail("sync " + temp.string());
  if (!::CloseHandle(file.release())) return fail("close " + temp.string());
  return temp;
}

std::variant<fs::path, std::string> swap_in_executable(const fs::path& staged, const fs::path& executable) {
  const fs::path aside = aside_path(executable);
  if (!::DeleteFileW(aside.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return os_error("remove the earlier copy " + aside.string());
  }
  if (!move(executable, aside)) return os_error("move " + executable.string() + " aside");
  if (!move(staged, executable)) {
    std::string reason = os_error("move the new file to " + executable.string());
    if (!move(aside, executable)) reason += "; and the old file could not be moved back: " + win32::last_error_text();
    return reason;
  }
  return aside;
}

std::optional<std::string> restore_executable(const fs::path& kept, const fs::path& executable) {
  if (!::MoveFileExW(kept.c_str(), executable.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return os_error("move " + kept.string() + " back");
  }
  return std::nullopt;
}

void discard_file(const fs::path& path) {
  ::DeleteFileW(path.c_str());  // a running copy cannot go yet: the next start removes it
}

std::optional<std::string> replace_executable(const fs::path& executable, std::string_view contents) {
  auto staged = stage_executable(executable, contents);
  if (auto* reason = std::get_if<std::string>(&staged)) return *reason;
  const fs::path& file = std::get<fs::path>(staged);
  auto swapped = swap_in_executable(file, executable);
  if (auto* reason = std::get_if<std::string>(&swapped)) {
    discard_file(file);
    return *reason;
  }
  discard_file(std::get<fs::path>(swapped));
  return std::nullopt;
}

void remove_replaced_copies(const fs::path& executable) {
  const fs::path aside = aside_path(executable);
  ::DeleteFileW(aside.c_str());
  const std::wstring prefix = L"." + executable.filename().wstring() + std::wstring(kUpdateMark);
  const fs::path pattern = executable.parent_path() / (prefix + L"*");
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name(found.cFileName);
    const bool temporary = name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                           (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (temporary) ::DeleteFileW((executable.parent_path() / found.cFileName).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

std::optional<std::string> start_detached(const fs::path& executable, const std::vector<std::string>& args) {
  std::vector<std::string> argv{executable.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring line = win32::widen(windows::command_line(argv));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  // Out of any job this process runs in, where the job allows it, so the new
  // copy outlives this one whatever started it.
  BOOL started = ::CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE,
                                  flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup, &created);
  if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) {
    started = ::CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                               &startup, &created);
  }
  if (!started) return os_error("start " + executable.string());
  ::CloseHandle(created.hThread);
  ::CloseHandle(created.hProcess);
  return std::nullopt;
}

}  // namespace vyk::platform
