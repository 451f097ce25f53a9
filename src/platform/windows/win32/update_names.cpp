/*
 * Builds the names of an update's files beside the program's file from its path.
 */
#include "platform/windows/win32/update_names.hpp"

namespace vyk::platform::win32 {

std::filesystem::path aside_path(const std::filesystem::path& executable) {
  std::filesystem::path aside = executable;
  // Appends to the whole name, so app.exe becomes app.exe.old rather than getting a new extension.
  aside += L".old";
  return aside;
}

std::wstring hidden_name(const std::filesystem::path& executable, std::wstring_view mark) {
  return L"." + executable.filename().wstring() + std::wstring(mark);
}

std::filesystem::path update_file(const std::filesystem::path& executable, std::wstring_view mark,
                                  std::wstring_view suffix) {
  // For example, .app.exe.pending- plus 1234, in the program's own folder.
  return executable.parent_path() / (hidden_name(executable, mark) + std::wstring(suffix));
}

}  // namespace vyk::platform::win32
