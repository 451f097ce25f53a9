#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

using vyk::testing::read_bytes;
using vyk::testing::TempDir;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir.write("settings.json", "old content that is longer");
  auto temporary = dir.path() / "settings.tmp";

  EXPECT_FALSE(write_file_atomically(target, temporary, "new"));

  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(AtomicWrite, KeepsEveryByteIncludingNul) {
  TempDir dir;
  auto target = dir.path() / "history-daily.jsonl";
  const std::string content("a\0b\n\xff", 5);
  EXPECT_FALSE(write_file_atomically(target, dir.path() / "history-daily.jsonl.tmp", content));
  EXPECT_EQ(read_bytes(target), content);
}

TEST(AtomicWrite, CreatesMissingFoldersPrivateWhenAsked) {
  TempDir dir;
  auto folder = dir.path() / "share" / "VYK Zelt";
  WriteOptions options;
  options.create_parent = true;

  EXPECT_FALSE(write_file_atomically(folder / "uptime.json", folder / "uptime.tmp", "{}", options));

  EXPECT_EQ(read_bytes(folder / "uptime.json"), "{}");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
}

TEST(AtomicWrite, WithoutCreateParentAMissingFolderFailsTheTemporaryWrite) {
  TempDir dir;
  auto folder = dir.path() / "VYK Zelt";
  auto error = write_file_atomically(folder / "history-daily.jsonl", folder / "history-daily.jsonl.tmp", "x");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->step, WriteError::Step::write_tmp);
  EXPECT_EQ(error->text(), "write tmp: No such file or directory");
  EXPECT_FALSE(fs::exists(folder));
}

TEST(AtomicWrite, AppliesTheModeEvenToALeftOverTemporaryFile) {
  TempDir dir;
  auto temporary = dir.write("session.tmp", "stale");
  fs::permissions(temporary,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  WriteOptions options;
  options.mode = fs::perms::owner_read | fs::perms::owner_write;

  EXPECT_FALSE(write_file_atomically(dir.path() / "session.json", temporary, "secret", options));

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
      {"temporary path is a folder",
       [](const TempDir& d) {
         d.write("target.json", "keep");
         fs::create_directory(d.path() / "target.tmp");
       },
       "target.json", "target.tmp", false, "write tmp: Is a directory"},
      {"parent is a regular file, created on request", [](const TempDir& d) { d.write("blocker", "file"); },
       "blocker/target.json", "blocker/target.tmp", true, "mkdir {dir}/blocker: Not a directory"},
      {"grandparent is a regular file", [](const TempDir& d) { d.write("blocker", "file"); }, "blocker/sub/target.json",
       "blocker/sub/target.tmp", true, "mkdir {dir}/blocker/sub: Not a directory"},
      {"parent is a regular file, not created", [](const TempDir& d) { d.write("blocker", "file"); },
       "blocker/target.json", "blocker/target.tmp", false, "write tmp: Not a directory"},
      {"target is a folder with content", [](const TempDir& d) { d.write("target.json/inside", "keep"); },
       "target.json", "target.tmp", false, "rename: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.arrange(dir);
    auto before = read_bytes(dir.path() / c.target);
    WriteOptions options;
    options.create_parent = c.create_parent;

    auto error = write_file_atomically(dir.path() / c.target, dir.path() / c.temporary, "new", options);

    ASSERT_TRUE(error);
    std::string expected = c.expected;
    if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path().string());
    EXPECT_EQ(error->text(), expected);
    EXPECT_EQ(read_bytes(dir.path() / c.target), before);
  }
}

TEST(AtomicWrite, APathWithoutFileNameHasNoParent) {
  auto error = write_file_atomically("/", "/tmp.tmp", "x");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), "no parent dir for /");
}

TEST(ReadFile, TellsAMissingFileFromOtherFailures) {
  TempDir dir;
  dir.write("present", std::string("a\0b", 3));
  fs::create_directory(dir.path() / "folder");

  auto present = read_file(dir.path() / "present");
  EXPECT_TRUE(present.ok());
  EXPECT_EQ(present.content, std::string("a\0b", 3));

  auto missing = read_file(dir.path() / "absent");
  EXPECT_EQ(missing.status, ReadResult::Status::missing);
  EXPECT_EQ(missing.error, "No such file or directory");

  auto folder = read_file(dir.path() / "folder");
  EXPECT_EQ(folder.status, ReadResult::Status::failed);
  EXPECT_EQ(folder.error, "Is a directory");

  auto under_file = read_file(dir.path() / "present" / "x");
  EXPECT_EQ(under_file.status, ReadResult::Status::failed);
}

}  // namespace
}  // namespace vyk::platform
