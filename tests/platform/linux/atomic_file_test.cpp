/*
 * Tests `write_file_atomically` and `read_file`, and the startup cleanup of leftover temporaries.
 * A write goes to a uniquely named temporary `{temporary}.XXXXXX` in the target's folder and is
 * then renamed over the target. Options control folder creation and the file mode. A failure names
 * its step (mkdir, write tmp, rename) and leaves the target and no temporary behind. `read_file`
 * separates a missing file from other failures and refuses anything that is not a small regular
 * file reached without a symbolic link.
 */
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

using vyk::testing::read_bytes;
using vyk::testing::TempDir;
namespace fs = std::filesystem;

// Temporary files "{base}.XXXXXX" left in the base's folder.
std::size_t temporaries(const fs::path& base) {
  // The name must be the base's file name, a dot and exactly 6 more characters. This matches the
  // unique suffix the writer adds. A folder that cannot be listed leaves `error` set and counts 0.
  std::size_t found = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    const std::string prefix = base.filename().string() + ".";
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) ++found;
  }
  return found;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  return info.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  // The old content is longer than the new, so the check also shows that the target is replaced,
  // not overwritten in place.
  auto target = dir.write("settings.json", "old content that is longer");
  auto temporary = dir.path() / "settings.tmp";

  EXPECT_TRUE(write_file_atomically(target, temporary, "new").ok());

  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(AtomicWrite, KeepsEveryByteIncludingNul) {
  TempDir dir;
  auto target = dir.path() / "history-daily.jsonl";
  // The explicit length keeps the embedded NUL and the 0xff byte that a C string would cut.
  const std::string content("a\0b\n\xff", 5);
  EXPECT_TRUE(write_file_atomically(target, dir.path() / "history-daily.jsonl.tmp", content).ok());
  EXPECT_EQ(read_bytes(target), content);
}

TEST(AtomicWrite, CreatesMissingFoldersPrivateWhenAsked) {
  TempDir dir;
  auto folder = dir.path() / "share" / "VYK Zelt";
  WriteOptions options;
  options.create_parent = true;

  // Both missing levels, `share` and `VYK Zelt`, are created, and each gets mode 0700.
  EXPECT_TRUE(write_file_atomically(folder / "uptime.json", folder / "uptime.tmp", "{}", options).ok());

  EXPECT_EQ(read_bytes(folder / "uptime.json"), "{}");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
}

TEST(AtomicWrite, WithoutCreateParentAMissingFolderFailsTheTemporaryWrite) {
  TempDir dir;
  auto folder = dir.path() / "VYK Zelt";
  // Without `create_parent`, the missing folder surfaces only when the temporary is opened, so the
  // error step is `write_tmp` and the folder is still absent.
  auto written = write_file_atomically(folder / "history-daily.jsonl", folder / "history-daily.jsonl.tmp", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().step, WriteError::Step::write_tmp);
  EXPECT_EQ(written.error().text(), "write tmp: No such file or directory");
  EXPECT_FALSE(fs::exists(folder));
}

TEST(AtomicWrite, AppliesTheModeEvenToALeftOverTemporaryFile) {
  TempDir dir;
  auto temporary = dir.write("session.tmp", "stale");
  // The leftover file at the given temporary path is readable by group and others (0644). The
  // written target still gets exactly the requested 0600.
  fs::permissions(temporary,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  WriteOptions options;
  options.mode = fs::perms::owner_read | fs::perms::owner_write;

  EXPECT_TRUE(write_file_atomically(dir.path() / "session.json", temporary, "secret", options).ok());

  EXPECT_EQ(mode_of(dir.path() / "session.json"), 0600u);
  EXPECT_EQ(read_bytes(dir.path() / "session.json"), "secret");
}

// Each fixture fails for root as well, so the table holds on any account.
TEST(AtomicWrite, ErrorsNameTheStepThatFailedAndLeaveTheTargetAlone) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    fs::path target;
    fs::path temporary;
    bool create_parent;
    std::string expected;  // "{dir}" stands for the temporary folder
  };
  const std::vector<Case> cases = {
      {"parent is a regular file, created on request", [](const TempDir& d) { d.write("blocker", "file"); },
       "blocker/target.json", "blocker/target.tmp", true, "mkdir {dir}/blocker: Not a directory"},
      {"grandparent is a regular file", [](const TempDir& d) { d.write("blocker", "file"); }, "blocker/sub/target.json",
       "blocker/sub/target.tmp", true, "mkdir {dir}/blocker/sub: Not a directory"},
      {"parent is a regular file, not created", [](const TempDir& d) { d.write("blocker", "file"); },
       "blocker/target.json", "blocker/target.tmp", false, "write tmp: Not a directory"},
      {"target is a folder with content", [](const TempDir& d) { d.write("target.json/inside", "keep"); },
       "target.json", "target.tmp", false, "rename: Is a directory"},
  };
  // Each case gets its own temporary folder, so a blocker from one case cannot affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.arrange(dir);
    // The target is read before and after the write, so whatever it held, or its absence, must
    // come out unchanged.
    auto before = read_bytes(dir.path() / c.target);
    WriteOptions options;
    options.create_parent = c.create_parent;

    auto written = write_file_atomically(dir.path() / c.target, dir.path() / c.temporary, "new", options);

    ASSERT_FALSE(written.ok());
    std::string expected = c.expected;
    // Only the first `{dir}` is replaced, which is enough because each expected text has at most
    // one.
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path().string());
    EXPECT_EQ(written.error().text(), expected);
    EXPECT_EQ(read_bytes(dir.path() / c.target), before);
    EXPECT_EQ(temporaries(dir.path() / c.temporary), 0u);
  }
}

// A link planted at the temporary file's old fixed name pointed the write
// at a file outside the data folder, and the link was then renamed into
// place. The temporary file now has a fresh name, created exclusively.
TEST(AtomicWrite, NothingPlantedAtTheTemporaryNameIsFollowedOrUsed) {
  TempDir dir;
  TempDir outside;
  auto victim = outside.write("victim", "untouched");
  fs::create_symlink(victim, dir.path() / "settings.tmp");
  fs::create_directory(dir.path() / "uptime.tmp");

  // Both writes succeed even though a symbolic link and a folder occupy the plain temporary names,
  // because the writer uses fresh suffixed names.
  EXPECT_TRUE(write_file_atomically(dir.path() / "settings.json", dir.path() / "settings.tmp", "new").ok());
  EXPECT_TRUE(write_file_atomically(dir.path() / "uptime.json", dir.path() / "uptime.tmp", "{}").ok());

  EXPECT_EQ(read_bytes(victim), "untouched");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "settings.json"));
  EXPECT_EQ(read_bytes(dir.path() / "settings.json"), "new");
  EXPECT_EQ(read_bytes(dir.path() / "uptime.json"), "{}");
  // No options were given, so this shows the default mode is 0600.
  EXPECT_EQ(mode_of(dir.path() / "settings.json"), 0600u);
  EXPECT_EQ(temporaries(dir.path() / "settings.tmp"), 0u);
}

TEST(AtomicWrite, APathWithoutFileNameHasNoParent) {
  // `/` has no file name, so no parent folder can be derived and the write fails before touching
  // the disk.
  auto written = write_file_atomically("/", "/tmp.tmp", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(), "no parent dir for /");
}

TEST(ReadFile, TellsAMissingFileFromOtherFailures) {
  TempDir dir;
  dir.write("present", std::string("a\0b", 3));
  fs::create_directory(dir.path() / "folder");

  // Reading is byte-exact, including the NUL in the middle.
  auto present = read_file(dir.path() / "present");
  EXPECT_TRUE(present.ok());
  EXPECT_EQ(present.content, std::string("a\0b", 3));

  auto missing = read_file(dir.path() / "absent");
  EXPECT_EQ(missing.status, ReadResult::Status::missing);
  EXPECT_EQ(missing.error, "No such file or directory");

  auto folder = read_file(dir.path() / "folder");
  EXPECT_EQ(folder.status, ReadResult::Status::failed);
  EXPECT_EQ(folder.error, "Is a directory");

  // A path through a regular file fails with "Not a directory". It is reported as `failed`, not
  // `missing`, even though nothing exists there.
  auto under_file = read_file(dir.path() / "present" / "x");
  EXPECT_EQ(under_file.status, ReadResult::Status::failed);
}

// Files planted in the data folder: a FIFO froze the program, a link to
// /dev/zero grew memory without bound. None is read; each says why.
TEST(ReadFile, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero-link");
  fs::create_symlink(dir.write("real", "x"), dir.path() / "file-link");
  // The two fixtures sit one byte over and exactly at the size limit. The limit is inclusive, and
  // the error text quotes it in bytes.
  dir.write("big", std::string(kMaxStoredFileBytes + 1, 'x'));
  dir.write("exact", std::string(kMaxStoredFileBytes, 'x'));
  struct Case {
    const char* name;
    std::string error;
  };
  // Links are refused even when they point to a regular file. A refused read leaves `content`
  // empty.
  for (const Case& c : {Case{"fifo", "not a regular file"}, Case{"zero-link", "a symbolic link, not a file"},
                        Case{"file-link", "a symbolic link, not a file"}, Case{"big", "larger than 1048576 bytes"}}) {
    auto read = read_file(dir.path() / c.name);
    EXPECT_EQ(read.status, ReadResult::Status::failed) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_TRUE(read.content.empty()) << c.name;
  }
  EXPECT_EQ(read_file("/dev/zero").error, "not a regular file");
  EXPECT_EQ(read_file(dir.path() / "exact").content.size(), kMaxStoredFileBytes);
  // A larger limit passed as the second argument lets the same oversized file through.
  EXPECT_TRUE(read_file(dir.path() / "big", kMaxStoredFileBytes + 1).ok());
}

}  // namespace
}  // namespace vyk::platform

namespace vyk::platform {
namespace {

// What writes ended by a kill left in the data folder goes at the next
// start: only the stores' own temporary names, regular files of the user's,
// older than the start. Everything else stays.
TEST(LeftoverTemporaries, OnlyTheStoresOwnOldFilesGo) {
  // Each case is a file name and a reason. The `why` text also selects how the fixture is built:
  // as a link, a folder, a late file or a file owned by another user.
  TempDir dir;
  const fs::path folder = dir.path();
  const std::vector<std::string> temporaries = {"settings.tmp", "history-daily.jsonl.tmp"};
  // Every fixture that should count as old is dated 5 minutes before `started`. Only `new123` is
  // dated 1 s after.
  const auto started = fs::file_time_type::clock::now();
  const auto before = started - std::chrono::minutes(5);
  struct Case {
    const char* name;
    const char* why;
    bool removed;
  };
  const Case cases[] = {
      {"settings.tmp.a1B2c3", "a store's leftover", true},
      {"history-daily.jsonl.tmp.ZZZZZZ", "another store's leftover", true},
      {"settings.tmp.a1B2c", "five characters", false},
      {"settings.tmp.a1B2c3d", "seven characters", false},
      {"settings.tmp.a1B2-3", "not a letter or digit", false},
      {"uptime.tmp.a1B2c3", "not among the names", false},
      {"settings.json", "the store itself", false},
      {"settings.tmp", "no unique part", false},
      {"settings.tmp.new123", "written after the start", false},
      {"settings.tmp.other1", "another user's", false},
      {"settings.tmp.link12", "a link", false},
      {"settings.tmp.fold12", "a folder", false},
  };
  for (const Case& c : cases) {
    const fs::path path = folder / c.name;
    // The link is not dated or made private; it must survive, and so must the file it points to.
    if (std::string_view(c.why) == "a link") {
      vyk::testing::write_bytes(folder / "target", "kept");
      fs::create_symlink(folder / "target", path);
      continue;
    }
    if (std::string_view(c.why) == "a folder") {
      fs::create_directory(path);
      fs::last_write_time(path, before);
      continue;
    }
    vyk::testing::write_bytes(path, "half a write");
    ::chmod(path.c_str(), 0600);
    fs::last_write_time(
        path, std::string_view(c.why) == "written after the start" ? started + std::chrono::seconds(1) : before);
    if (std::string_view(c.why) == "another user's") {
      // Changing the owner succeeds only for root. The assertion demands exactly that, so on a
      // normal account the file stays the user's own.
      ASSERT_EQ(::lchown(path.c_str(), 64123, 64123) == 0, ::geteuid() == 0);
    }
  }

  // This relies on the cases' expectations: only a store's temporary name followed by exactly six
  // letters or digits is taken, and only as an old, owned, regular file.
  const std::size_t removed = remove_leftover_temporaries(folder, temporaries, started);

  std::size_t expected = 0;
  for (const Case& c : cases) {
    if (std::string_view(c.why) == "another user's" && ::geteuid() != 0) {  // only root can plant it: it is ours
      ++expected;
      continue;
    }
    // `symlink_status` checks the name itself without following links, so the removed link case
    // and a dangling link could not be confused.
    EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.name << ": " << c.why;
    if (c.removed) ++expected;
  }
  EXPECT_EQ(removed, expected);
  EXPECT_EQ(read_bytes(folder / "target"), "kept");
  // A folder that is not there is nothing to do.
  EXPECT_EQ(remove_leftover_temporaries(folder / "missing", temporaries, started), 0u);
}

}  // namespace
}  // namespace vyk::platform
