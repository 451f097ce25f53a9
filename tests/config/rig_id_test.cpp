/*
 * Tests how the rig id is made from a clock and kept in rig_id.txt inside a data folder.
 * generate_rig_id formats a time point as "rig-" plus 16 lower-case hex digits of nanoseconds
 * since the epoch. load_or_create_rig_id returns a trimmed stored id when the file holds a valid
 * one. When the file is missing, blank or invalid, it generates an id from the injected
 * ManualClock and writes it back, moving an invalid file aside first. CapturedLog collects the log
 * lines each case checks, and most cases also check that no rig_id.tmp is left behind.
 */
#include "config/rig_id.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "config_support.hpp"
#include "platform/clock.hpp"
#include "support/os_errors.hpp"
#include "support/temp_dir.hpp"

namespace vyk::config {
namespace {

using testing::CapturedLog;
using testing::read_bytes;
using vyk::testing::TempDir;
namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-12-14T06:00:00Z plus 42 ns.
const system_clock::time_point kNow = system_clock::time_point(std::chrono::nanoseconds(1797228000000000042LL));

// Matches the form generate_rig_id produces, 4 + 16 = 20 characters with hex from index 4 on; used
// where a test checks only the form.
bool is_generated_id(std::string_view id) {
  return id.size() == 20 && id.starts_with("rig-") &&
         id.find_first_not_of("0123456789abcdef", 4) == std::string_view::npos;
}

TEST(GenerateRigId, SixteenZeroPaddedLowerCaseHexDigitsOfNanoseconds) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(generate_rig_id(system_clock::time_point(nanoseconds(0))), "rig-0000000000000000");
  EXPECT_EQ(generate_rig_id(system_clock::time_point(nanoseconds(1))), "rig-0000000000000001");
  // 0xabcdef is six hex digits, so ten zeros pad it to sixteen.
  EXPECT_EQ(generate_rig_id(system_clock::time_point(nanoseconds(0xabcdef))), "rig-0000000000abcdef");
  // kNow's nanosecond count in hex; the 42 extra nanoseconds show up in the last digits.
  EXPECT_EQ(generate_rig_id(kNow), "rig-18f109580862c02a");
  // Times before the epoch give zero instead of wrapping to a large unsigned count.
  EXPECT_EQ(generate_rig_id(system_clock::time_point(-nanoseconds(1))), "rig-0000000000000000");
  EXPECT_EQ(generate_rig_id(system_clock::time_point(std::chrono::hours(-24 * 365))), "rig-0000000000000000");
}

TEST(RigId, AStoredIdIsTrimmedAndTheFileLeftUntouched) {
  // Whitespace around the id is trimmed, including the multibyte bytes in the fourth case. Dots
  // and underscores are allowed, and 128 characters is still kept (129 is refused below).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rig-0123456789abcdef", "rig-0123456789abcdef"},
      {"  rig-x \n", "rig-x"},
      {"\t\r\nmy.rig_7\r\n", "my.rig_7"},
      {"\xC2\xA0\xE3\x80\x80rig-wide\xE2\x80\xA8\xC2\x85", "rig-wide"},
      {std::string(128, 'r'), std::string(128, 'r')},
  };
  for (const auto& [stored, expected] : cases) {
    TempDir dir;
    auto file = dir.write("rig_id.txt", stored);
    CapturedLog log;
    platform::ManualClock clock(kNow);

    EXPECT_EQ(load_or_create_rig_id(dir.path(), clock), expected);

    // The file keeps its original bytes, since trimming changes only the returned value; nothing
    // is logged.
    EXPECT_EQ(read_bytes(file), stored);
    EXPECT_TRUE(log.lines().empty()) << log.text();
    EXPECT_FALSE(fs::exists(dir.path() / "rig_id.tmp"));
  }
}

TEST(RigId, AMissingOrBlankFileGetsANewIdWrittenWithoutLineEnd) {
  // nullopt means no file and no folder, so the call must create the folder, whose name holds a
  // space; the other cases are blank once trimmed.
  const std::vector<std::optional<std::string>> cases = {std::nullopt, "", "   \r\n\t", "\xE2\x80\x83\n"};
  for (const auto& stored : cases) {
    TempDir dir;
    auto folder = dir.path() / "share" / "VYK Zelt";
    if (stored) {
      fs::create_directories(folder);
      std::ofstream(folder / "rig_id.txt", std::ios::binary) << *stored;
    }
    CapturedLog log;
    platform::ManualClock clock(kNow);

    std::string id = load_or_create_rig_id(folder, clock);

    EXPECT_EQ(id, "rig-18f109580862c02a");
    // The file holds the id exactly, with no newline.
    EXPECT_EQ(read_bytes(folder / "rig_id.txt"), id);
    EXPECT_FALSE(fs::exists(folder / "rig_id.tmp"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(" INFO generated new rig_id: rig-18f109580862c02a (persisted to " +
                                  (folder / "rig_id.txt").string() + ")\n"),
              std::string::npos)
        << log.text();
    // The next start reads the same id back.
    platform::ManualClock later(kNow + std::chrono::hours(1));
    // A clock an hour later would generate a different id, so getting the same id back shows the
    // stored one was read.
    EXPECT_EQ(load_or_create_rig_id(folder, later), id);
  }
}

TEST(RigId, AClockBefore1970GivesZeros) {
  TempDir dir;
  CapturedLog log;
  // One day before the epoch, so the generated id is all zeros.
  platform::ManualClock clock(system_clock::time_point(std::chrono::seconds(-86400)));
  EXPECT_EQ(load_or_create_rig_id(dir.path(), clock), "rig-0000000000000000");
}

TEST(RigId, AFileThatIsNotUtf8IsKeptAsideBeforeTheNewIdIsWritten) {
  TempDir dir;
  // The lone \xE9 byte is not valid UTF-8; the original bytes, newline included, go to
  // rig_id.txt.bad before the new id replaces the file.
  const std::string stored = "rig-caf\xE9\n";
  dir.write("rig_id.txt", stored);
  CapturedLog log;
  platform::ManualClock clock(kNow);

  std::string id = load_or_create_rig_id(dir.path(), clock);

  EXPECT_TRUE(is_generated_id(id));
  EXPECT_EQ(read_bytes(dir.path() / "rig_id.txt"), id);
  EXPECT_EQ(read_bytes(dir.path() / "rig_id.txt.bad"), stored);
  EXPECT_NE(log.text().find(" WARN "), std::string::npos) << log.text();
}

// The id goes into log lines and headers: anything but a bounded printable
// token (a newline would forge a log line) is kept aside and replaced.
TEST(RigId, AnIdThatIsNotAPrintableTokenIsKeptAsideAndReplaced) {
  // Each value is refused: a newline that would start a second log line, a space, non-ASCII bytes
  // even when they are valid UTF-8, a control byte, a quote, and 129 characters, one over the
  // limit.
  const std::vector<std::string> cases = {
      "rig-1\n2026-01-01T00:00:00.000000Z  INFO forged",
      "my rig",
      "\xE2\x80\x8Bzero-width",
      "rig-caf\xC3\xA9",
      "rig\x01",
      "rig\"x",
      std::string(129, 'r'),
  };
  for (const std::string& stored : cases) {
    TempDir dir;
    dir.write("rig_id.txt", stored);
    CapturedLog log;
    platform::ManualClock clock(kNow);

    std::string id = load_or_create_rig_id(dir.path(), clock);

    EXPECT_EQ(id, "rig-18f109580862c02a") << stored;
    EXPECT_EQ(read_bytes(dir.path() / "rig_id.txt"), id);
    EXPECT_EQ(read_bytes(dir.path() / "rig_id.txt.bad"), stored);
    EXPECT_NE(log.text().find(" WARN " + (dir.path() / "rig_id.txt").string() +
                              " does not hold a valid rig id; kept as " + (dir.path() / "rig_id.txt.bad").string()),
              std::string::npos)
        << log.text();
  }
}

TEST(RigId, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  // A folder named rig_id.txt cannot be read as a file.
  dir.write("rig_id.txt/inside", "a folder where the file should be");
  CapturedLog log;
  platform::ManualClock clock(kNow);

  // The call still returns an id for this run, leaves the folder and its content in place, and
  // logs one WARN saying the id was not persisted.
  std::string id = load_or_create_rig_id(dir.path(), clock);

  EXPECT_TRUE(is_generated_id(id));
  EXPECT_EQ(read_bytes(dir.path() / "rig_id.txt/inside"), "a folder where the file should be");
  EXPECT_FALSE(fs::exists(dir.path() / "rig_id.tmp"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find(" WARN generated new rig_id: " + id + " (not persisted"), std::string::npos)
      << log.text();
}

TEST(RigId, AFolderThatCannotBeCreatedStillGivesAnIdForThisRun) {
  TempDir dir;
  dir.write("blocker", "a file where the data folder should be");
  CapturedLog log;
  platform::ManualClock clock(kNow);

  // blocker is a file, so the data folder cannot be made under it. The id still comes from the
  // clock, and the system's error text reaches the log.
  std::string id = load_or_create_rig_id(dir.path() / "blocker" / "VYK Zelt", clock);

  EXPECT_EQ(id, "rig-18f109580862c02a");
  EXPECT_EQ(read_bytes(dir.path() / "blocker"), "a file where the data folder should be");
  EXPECT_NE(log.text().find(vyk::testing::os_text_folder_inside_file()), std::string::npos) << log.text();
}

}  // namespace
}  // namespace vyk::config
