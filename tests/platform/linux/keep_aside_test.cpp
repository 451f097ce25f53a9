// A file kept aside never takes the place of one kept earlier.
#include "platform/keep_aside.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

using vyk::testing::read_bytes;
using vyk::testing::TempDir;
namespace fs = std::filesystem;

TEST(KeepAside, EveryKeptCopyStays) {
  TempDir dir;
  const fs::path path = dir.path() / "uptime.json";
  // Each pass writes a fresh original and moves it aside. The first copy takes the plain .bad name
  // and later ones take a numeric suffix counting from 1, so earlier copies are never overwritten.
  for (int i = 0; i < 3; ++i) {
    dir.write("uptime.json", "copy " + std::to_string(i));
    KeptFile kept = keep_as_bad(path);
    ASSERT_EQ(kept.status, KeptFile::Status::kept) << kept.error;
    EXPECT_EQ(kept.bad_path.filename(), i == 0 ? "uptime.json.bad" : "uptime.json.bad." + std::to_string(i));
  }
  EXPECT_EQ(read_bytes(dir.path() / "uptime.json.bad"), "copy 0");
  EXPECT_EQ(read_bytes(dir.path() / "uptime.json.bad.1"), "copy 1");
  EXPECT_EQ(read_bytes(dir.path() / "uptime.json.bad.2"), "copy 2");
  // Keeping moves the file, so the original is gone after the last pass, and a further call
  // reports nothing_there instead of failing.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(keep_as_bad(path).status, KeptFile::Status::nothing_there);

  // A name that is taken by anything, a dangling link included, is skipped.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "uptime.json.bad.3");
  dir.write("uptime.json", "copy 4");
  // The search goes past .bad.3 to .bad.4, and the link at .bad.3 is left as it was.
  EXPECT_EQ(keep_as_bad(path).bad_path.filename(), "uptime.json.bad.4");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "uptime.json.bad.3"));
}

TEST(KeepAside, GivesUpRatherThanReplaceWhenEveryNameIsTaken) {
  TempDir dir;
  dir.write("h.bad", "0");
  // Fills .bad and every suffix from 1 to kMaxKeptCopies, so no free name is left.
  for (int i = 1; i <= kMaxKeptCopies; ++i) dir.write("h.bad." + std::to_string(i), std::to_string(i));
  dir.write("h", "new");
  KeptFile kept = keep_as_bad(dir.path() / "h");
  EXPECT_EQ(kept.status, KeptFile::Status::failed);
  EXPECT_EQ(kept.error, "too many kept copies");
  // On failure the original stays in place with its content, and no existing copy is touched.
  EXPECT_EQ(read_bytes(dir.path() / "h"), "new");
  EXPECT_EQ(read_bytes(dir.path() / "h.bad"), "0");
}

}  // namespace
}  // namespace vyk::platform
