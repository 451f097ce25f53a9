/*
 * Finds the current user's local application data folder through the shell's known-folder lookup.
 * If the lookup fails or gives no path, it falls back to the current directory ".".
 */
#include "platform/data_folder.hpp"

#include <windows.h>
// windows.h first
#include <knownfolders.h>
#include <shlobj.h>

namespace vyk::platform {

std::filesystem::path user_data_root() {
  wchar_t* folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::filesystem::path root(".");
  if (SUCCEEDED(result) && folder != nullptr) root = std::filesystem::path(folder);
  ::CoTaskMemFree(folder);
  return root;
}

}  // namespace vyk::platform
