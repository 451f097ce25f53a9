// A fresh folder under the user's temporary folder for one Win32 test,
// removed at the end, and what the Win32 tests share. Junctions inside are removed as links first, so the
// clean-up never deletes through one.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "support/under_wine.hpp"

namespace vyk::testing {

class Win32TempDir {
 public:
  // GetTempPathW returns 0 on failure, and path_ then stays empty, which the tests check before
  // going on. Each of up to ten tries picks a random name, and CreateDirectoryW refuses one that
  // already exists, so a clash just moves on to the next try.
  Win32TempDir() {
    wchar_t base[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, base) == 0) return;
    std::random_device random;
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
      auto candidate = std::filesystem::path(base) / ("vyk-test-" + std::to_string(random()));
      if (::CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate;
    }
  }
  // An empty path_ means no folder was made, so there is nothing to remove. Errors from remove_all
  // are dropped so the destructor never throws.
  ~Win32TempDir() {
    if (path_.empty()) return;
    remove_links(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Win32TempDir(const Win32TempDir&) = delete;
  Win32TempDir& operator=(const Win32TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Creates any missing parent folders and writes in binary mode, so the bytes land unchanged with
  // no CRLF translation. Returns the full path for use in Win32 calls.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& bytes) const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }

 private:
  // Walks the tree by recursion, skipping . and .. so it cannot loop on itself. A reparse point is
  // deleted as the entry itself: a folder link with RemoveDirectoryW, a file link with
  // DeleteFileW. Only plain folders are descended into.
  static void remove_links(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name(found.cFileName);
      if (name == L"." || name == L"..") continue;
      const auto path = folder / name;
      const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (is_folder) {
          ::RemoveDirectoryW(path.c_str());
        } else {
          ::DeleteFileW(path.c_str());
        }
      } else if (is_folder) {
        remove_links(path);
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }

  std::filesystem::path path_;
};

// Returns the whole file as raw bytes. A file that cannot be opened reads as an empty string.
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vyk::testing
