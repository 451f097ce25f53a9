// Folder handles against real reparse points: a junction (and, where the
// system can make one, a symbolic link) inside a tree is deleted as a link,
// and what it points to stays.
#include "platform/folder_handle.hpp"

#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/windows/win32/wide.hpp"
#include "win32_temp_dir.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

// The mount-point form of the reparse data, as the I/O manager reads it.
struct MountPointData {
  // The reparse tag, here always IO_REPARSE_TAG_MOUNT_POINT.
  DWORD tag;
  // Bytes after the first 8 (tag, this field and reserved) to the end of the buffer.
  WORD data_length;
  WORD reserved;
  // Offsets and lengths are in bytes, counted from the end of this 16-byte header, and the lengths
  // exclude the terminating null.
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

// Makes `link` (a new empty folder) a junction to `target`; the system's
// error text when it cannot.
std::string make_junction(const fs::path& link, const fs::path& target) {
  // Opening with FILE_FLAG_BACKUP_SEMANTICS is required for a folder, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself; write access is needed for
  // FSCTL_SET_REPARSE_POINT.
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return win32::last_error_text();
  win32::UniqueHandle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return win32::last_error_text();
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  // Both lengths must fit in a WORD, so the target path has to stay short.
  const auto substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const auto print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
  // The two extra wchar_t hold the null after each name; the vector starts zeroed, so they are
  // already in place. For target C:\t: substitute 8 chars = 16 bytes, print 4 chars = 8 bytes,
  // buffer 16 + 16 + 8 + 4 = 44, data_length 36, print_offset 18.
  std::vector<char> buffer(sizeof(MountPointData) + substitute_bytes + print_bytes + 2 * sizeof(wchar_t));
  MountPointData header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.data_length = static_cast<WORD>(buffer.size() - 8);
  header.substitute_length = substitute_bytes;
  // The substitute name starts at offset 0; the print name follows it and its null.
  header.print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
  header.print_length = print_bytes;
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substitute.data(), substitute_bytes);
  std::memcpy(buffer.data() + sizeof header + header.print_offset, print.data(), print_bytes);
  DWORD ignored = 0;
  if (!::DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                         nullptr, 0, &ignored, nullptr)) {
    return win32::last_error_text();
  }
  // The empty string means success; callers compare against "".
  return {};
}

TEST(Win32FolderHandle, AJunctionInATreeIsDeletedAsALinkAndItsTargetStays) {
  testing::Win32TempDir root;
  ASSERT_FALSE(root.path().empty());
  const auto precious = root.write("outside/precious.txt", "keep");
  root.write("data/miner/config.json", "{}");
  root.write("data/miner/bin/tool.exe", "x");
  // One junction is placed inside the tree to be removed and one directly in data, both leading to
  // outside.
  for (const auto& link : {root.path() / "data" / "miner" / "escape", root.path() / "data" / "top-junction"}) {
    const auto error = make_junction(link, root.path() / "outside");
    if (!error.empty() && testing::under_wine()) {
      GTEST_SKIP() << "wine cannot create a junction here (" << error
                   << "); unchecked here: a junction inside the miner folder, or in its place, is deleted as an "
                      "entry and never walked, so the folder it leads to is kept";
    }
    ASSERT_EQ(error, "");
  }

  FolderHandle data(root.path() / "data");
  ASSERT_TRUE(data.is_open()) << data.error();
  // A junction is reported as a link whose kind is folder.
  const auto junction = data.entry("top-junction");
  EXPECT_TRUE(junction.is_link);
  EXPECT_EQ(junction.kind, FolderEntry::Kind::folder);
  const auto miner = data.entry("miner");
  EXPECT_FALSE(miner.is_link);
  EXPECT_EQ(miner.kind, FolderEntry::Kind::folder);

  std::vector<fs::path> failures;
  // Removing miner must delete the escape junction as an entry and never walk into outside; the
  // failures callback must stay uncalled.
  EXPECT_TRUE(
      data.remove_tree("miner", TreeRemoval{.failed = [&](const fs::path& path) { failures.push_back(path); }}));
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(fs::exists(root.path() / "data" / "miner"));
  // The file behind the junction survives the tree removal.
  EXPECT_EQ(testing::read_all(precious), "keep");

  // The junction named directly is removed as an entry, never walked.
  EXPECT_TRUE(data.remove_entry("top-junction").ok());
  // After removal the name reads as missing, not as an error.
  EXPECT_EQ(data.entry("top-junction").kind, FolderEntry::Kind::missing);
  EXPECT_EQ(testing::read_all(precious), "keep");
}

TEST(Win32FolderHandle, ASymbolicLinkToAFileIsDeletedItself) {
  testing::Win32TempDir root;
  ASSERT_FALSE(root.path().empty());
  const auto precious = root.write("outside.txt", "keep");
  root.write("data/plain.txt", "x");
  const auto link = root.path() / "data" / "link.txt";
  // Both the call and fs::is_symlink must agree before the test goes on.
  if (!::CreateSymbolicLinkW(link.c_str(), precious.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !fs::is_symlink(link)) {
    GTEST_SKIP() << "this system makes no symbolic links here (wine stubs CreateSymbolicLinkW; Windows needs "
                    "developer mode: "
                 << win32::last_error_text()
                 << "); unchecked here: a symbolic link to a file is reported as a link and deleted itself, so "
                    "the file it leads to is kept";
  }
  FolderHandle data(root.path() / "data");
  ASSERT_TRUE(data.is_open()) << data.error();
  const auto entry = data.entry("link.txt");
  EXPECT_TRUE(entry.is_link);
  // The entry is a link, yet its kind is that of its target, a regular file.
  EXPECT_EQ(entry.kind, FolderEntry::Kind::regular_file);
  EXPECT_TRUE(data.remove_entry("link.txt").ok());
  // Only the link is deleted; the file it points to keeps its content.
  EXPECT_EQ(testing::read_all(precious), "keep");
}

TEST(Win32FolderHandle, RefusesNamesOutsideTheFolderAndRealFoldersAsEntries) {
  testing::Win32TempDir root;
  ASSERT_FALSE(root.path().empty());
  root.write("data/sub/file.txt", "x");
  root.write("sibling.txt", "keep");
  FolderHandle data(root.path() / "data");
  ASSERT_TRUE(data.is_open()) << data.error();
  // Parent steps with either separator, a subpath, a drive-relative name, the empty name, "." and
  // ".." must all be refused.
  for (const char* name : {"..\\sibling.txt", "../sibling.txt", "sub\\file.txt", "C:sibling.txt", "", ".", ".."}) {
    EXPECT_FALSE(data.remove_entry(name).ok()) << name;
  }
  EXPECT_FALSE(data.remove_entry("sub").ok());  // a real folder is not an entry to delete
  // Nothing outside the folder, or below sub, was touched by the refused calls.
  EXPECT_TRUE(fs::exists(root.path() / "sibling.txt"));
  EXPECT_TRUE(fs::exists(root.path() / "data" / "sub" / "file.txt"));

  FolderHandle missing(root.path() / "nothing");
  // A folder that does not exist is not open, and missing() reports that as its reason.
  EXPECT_FALSE(missing.is_open());
  EXPECT_TRUE(missing.missing());
}

}  // namespace
}  // namespace vyk::platform
