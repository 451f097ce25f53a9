// Stored files on Windows: who may use the data folder and its files, a save
// while another program holds the file, and a tree removal that does not
// recurse.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/folder_handle.hpp"
#include "platform/windows/win32/file_io.hpp"
#include "platform/windows/win32/security.hpp"
#include "platform/windows/win32/wide.hpp"
#include "support/private_file.hpp"
#include "win32_temp_dir.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

// Opens `path` as a scanner or a backup tool does: reading, without letting
// anyone delete or replace it meanwhile.
UniqueHandle hold_open(const fs::path& path) {
  return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool replace_blocked_here(const testing::Win32TempDir& root) {
  const auto target = root.write("probe.json", "old");
  const auto source = root.write("probe.json.new", "new");
  UniqueHandle holder = hold_open(target);
  const bool blocked = !::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
  holder.reset();
  std::error_code ignored;
  fs::remove(source, ignored);
  fs::remove(target, ignored);
  return blocked;
}

// Full access for the user, the system and the administrators, as the
// user's profile grants it, and for no one else (not everyone, the users or
// the authenticated users); `inherit`: the entries' inheritance flags.
std::vector<testing::AccessEntry> private_entries(BYTE inherit) {
  std::vector<testing::AccessEntry> entries;
  for (const char* who : {"system", "administrators", "user"}) {
    entries.push_back({ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, who});
  }
  return entries;
}

TEST(Win32StoredFiles, TheDataFolderAndItsFilesAdmitTheUserTheSystemAndTheAdministratorsAlone) {
  const BYTE inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  struct Case {
    win32::Guarded what;
    std::vector<testing::AccessEntry> entries;
  };
  const Case cases[] = {
      {win32::Guarded::stored_folder, private_entries(inherited)},
      {win32::Guarded::stored_file, private_entries(0)},
      {win32::Guarded::user_object, {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, "user"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.what));
    win32::PrivateSecurity built(c.what);
    ASSERT_TRUE(built.valid());
    EXPECT_TRUE(testing::is_protected(built.descriptor()));
    EXPECT_EQ(testing::access_entries(built.descriptor()), c.entries);
  }

  // What the system keeps of it, read back from a folder and file made by a
  // save as the data folder and settings.json are.
  testing::Win32TempDir root;
  ASSERT_FALSE(root.path().empty());
  const fs::path folder = root.path() / "VYK Zelt";
  ASSERT_TRUE(write_stored_file(folder / "settings.json", "{}").ok());
  for (const auto& [path, inherit] : {std::pair{folder, inherited}, std::pair{folder / "settings.json", BYTE{0}}}) {
    SCOPED_TRACE(path.string());
    const testing::StoredSecurity stored(path);
    ASSERT_NE(stored.descriptor, nullptr);
    const auto entries = testing::access_entries(stored.descriptor);
    if (testing::under_wine()) {
      // wine keeps only the mode bits and shows an unprotected list made of
      // them: the user's and the system's entries, none for the
      // administrators, and one for everyone had the mode let others in.
      EXPECT_EQ(entries,
                (std::vector<testing::AccessEntry>{{ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, "system"},
                                                   {ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, "user"}}));
    } else {
      EXPECT_TRUE(testing::is_protected(stored.descriptor));
      EXPECT_EQ(entries, private_entries(inherit));
    }
  }
}

TEST(Win32StoredFiles, ASaveWaitsBrieflyForAProgramThatHoldsTheFile) {
  testing::Win32TempDir root;
  ASSERT_FALSE(root.path().empty());
  if (!replace_blocked_here(root)) {
    GTEST_SKIP() << "this system replaces a file that another handle holds without delete sharing, so a save "
                    "is never refused and the retry is not reached (wine does)";
  }
  const auto target = root.write("settings.json", "old");

  // Let go after the first refusal: the next try succeeds.
  {
    const auto source = root.write("settings.json.a", "new");
    UniqueHandle holder = hold_open(target);
    std::vector<DWORD> pauses;
    EXPECT_EQ(win32::replace_file(source, target,
                                  [&](DWORD ms) {
                                    pauses.push_back(ms);
                                    holder.reset();
                                  }),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(pauses, std::vector<DWORD>{win32::kFirstReplacePauseMs});
    EXPECT_EQ(testing::read_all(target), "new");
  }

  // Held throughout: a bounded number of tries, each pause twice the last.
  {
    const auto source = root.write("settings.json.b", "newer");
    UniqueHandle holder = hold_open(target);
    std::vector<DWORD> pauses;
    const DWORD error = win32::replace_file(source, target, [&](DWORD ms) { pauses.push_back(ms); });
    EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << win32::error_text(error);
    std::vector<DWORD> expected;
    for (DWORD ms = win32::kFirstReplacePauseMs; expected.size() + 1 < win32::kReplaceAttempts; ms *= 2) {
      expected.push_back(ms);
    }
    EXPECT_EQ(pauses, expected);
    EXPECT_EQ(testing::read_all(target), "new");
    fs::remove(source);
  }

  // Through the stores' write: the error is the rename's, nothing is left
  // beside the file, and the file keeps what it held.
  UniqueHandle holder = hold_open(target);
  const auto failed = write_file_atomically(target, target.string() + ".tmp", "newest");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().step, WriteError::Step::rename);
  EXPECT_TRUE(failed.error().text().starts_with("rename: ")) << failed.error().text();
  holder.reset();
  EXPECT_EQ(testing::read_all(target), "new");
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(root.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"settings.json"});
}

// A tree deeper than a small stack could walk by recursion is removed from
// a thread with such a stack.
TEST(Win32StoredFiles, ADeepTreeIsRemovedWithoutRecursion) {
  testing::Win32TempDir root;
  ASSERT_FALSE(root.path().empty());
  constexpr int kDepth = 600;
  std::wstring path = L"\\\\?\\" + (root.path() / L"miner").wstring();
  ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
  for (int level = 0; level < kDepth; ++level) {
    path += L"\\d";
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << level << ": " << win32::last_error_text();
    if (level % 100 == 0) {
      UniqueHandle file(::CreateFileW((path + L"\\f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
      ASSERT_TRUE(file) << level;
    }
  }

  struct Work {
    const fs::path* folder;
    bool removed = false;
    std::vector<fs::path> failures;
  } work{&root.path()};
  const auto body = [](void* argument) -> DWORD {
    auto& work = *static_cast<Work*>(argument);
    FolderHandle folder(*work.folder);
    work.removed = folder.remove_tree(
        "miner", TreeRemoval{.failed = [&](const fs::path& failed) { work.failures.push_back(failed); }});
    return 0;
  };
  // 64 KiB: a few hundred levels of recursion would not fit.
  UniqueHandle thread(::CreateThread(nullptr, 64 * 1024, body, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(::WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(::GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(work.removed);
  EXPECT_TRUE(work.failures.empty());
  EXPECT_FALSE(fs::exists(root.path() / "miner"));
}

}  // namespace
}  // namespace vyk::platform
