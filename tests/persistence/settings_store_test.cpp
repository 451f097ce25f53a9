/*
 * Tests SettingsStore and read_dashboard_layout against a temporary data folder while every log
 * line is captured. A store answers later loads from memory once it has loaded or saved. Defaults
 * are launch on startup and start minimised, both true. A load never changes the file on disk. A
 * failed save returns its error text and leaves both the cache and the file unchanged. The
 * dashboard layout falls back to empty lists without logging, except that on POSIX a planted FIFO
 * or a symbolic link is refused with a warning.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "persistence/settings_store.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/os_errors.hpp"
#include "support/private_file.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"

namespace vyk::persistence {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Builds a record with only the two flags the tests check.
records::UserSettings settings(bool launch, bool minimised) {
  records::UserSettings out;
  out.launch_on_startup = launch;
  out.start_minimised = minimised;
  return out;
}

void expect_settings(const records::UserSettings& actual, bool launch, bool minimised) {
  EXPECT_EQ(actual.launch_on_startup, launch);
  EXPECT_EQ(actual.start_minimised, minimised);
}

// Each test gets a fresh folder and a log capture that is live before any store exists.
class SettingsStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / "settings.json"; }

  TempDir folder;
  LogCapture logs;
};

// The data folder does not exist yet. Load gives the defaults and one INFO line, and does not
// create the folder.
TEST_F(SettingsStoreTest, FirstRunGivesDefaultsOnceWithoutWritingAFile) {
  SettingsStore store(folder.path() / "VYK Zelt");
  expect_settings(store.load(), true, true);
  EXPECT_EQ(logs.messages("INFO"), std::vector<std::string>{"settings.json missing — first run, using defaults"});
  EXPECT_FALSE(fs::exists(folder.path() / "VYK Zelt"));

  // The second load answers from memory: a file written meanwhile is not read.
  write_bytes(folder.path() / "VYK Zelt" / "settings.json", R"({"launchOnStartup":false})");
  // With the logs cleared, an empty capture shows the second load neither read the file nor
  // logged.
  logs.clear();
  expect_settings(store.load(), true, true);
  EXPECT_TRUE(logs.entries().empty());
}

// Each case uses a fresh store, so nothing is cached, and expects exactly one log line at the
// given level. The array form maps by position to launch and minimised. Null, bad UTF-8 or text
// that is not JSON count as corrupt and give the defaults.
TEST_F(SettingsStoreTest, ReadsTheFileByTheRecordRules) {
  struct Case {
    const char* name;
    std::string content;
    bool launch;
    bool minimised;
    const char* level;  // of the one line logged
  };
  const std::vector<Case> cases = {
      {"absent key takes its default, extra keys ignored", R"({"launchOnStartup":false,"x":1})", false, true, "DEBUG"},
      {"array form", "[true, false]", true, false, "DEBUG"},
      {"null is corrupt", R"({"launchOnStartup":null})", true, true, "WARN"},
      {"not JSON", "launch=no", true, true, "WARN"},
      {"not UTF-8 is corrupt, not a first run", "{\"x\":\"\xff\"}", true, true, "WARN"},
  };
  for (const auto& c : cases) {
    write_bytes(file(), c.content);
    logs.clear();
    SettingsStore store(folder.path());
    expect_settings(store.load(), c.launch, c.minimised);
    auto lines = logs.entries();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].level, c.level) << c.name;
    // The file is left exactly as written, corrupt or not.
    EXPECT_EQ(read_bytes(file()), c.content) << c.name;
  }
}

// A corrupt warning quotes the parser's message with its line and column. "{}" loads with all
// defaults and logs the file's path at DEBUG.
TEST_F(SettingsStoreTest, LogLinesOfALoad) {
  write_bytes(file(), R"({"launchOnStartup":null})");
  SettingsStore(folder.path()).load();
  EXPECT_EQ(logs.messages("WARN"), std::vector<std::string>{"settings.json corrupt (invalid type: null, expected a "
                                                            "boolean at line 1 column 23); using defaults"});
  write_bytes(file(), "{}");
  SettingsStore(folder.path()).load();
  EXPECT_EQ(logs.messages("DEBUG"), std::vector<std::string>{"settings loaded from " + file().string()});
}

// A folder at the file's path cannot be read. This is logged as corrupt, not as a first run, and
// the folder is left in place.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsCorruptNotAFirstRun) {
  fs::create_directory(file());  // there, but not a file
  expect_settings(SettingsStore(folder.path()).load(), true, true);
  EXPECT_TRUE(logs.messages("INFO").empty());
  auto warnings = logs.messages("WARN");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("settings.json corrupt (")) << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("); using defaults")) << warnings[0];
  EXPECT_TRUE(fs::is_directory(file()));
}

// Save creates the missing folder, readable by its owner only. It writes two-space pretty JSON
// with no trailing newline and leaves no settings.tmp behind. The next load comes from the cache
// without a log line, and a new store reads the same values.
TEST_F(SettingsStoreTest, SaveWritesPrettyJsonAndCachesIt) {
  SettingsStore store(folder.path() / "VYK Zelt");
  ASSERT_TRUE(store.save(settings(false, true)).ok());
  EXPECT_EQ(read_bytes(folder.path() / "VYK Zelt" / "settings.json"),
            "{\n  \"launchOnStartup\": false,\n  \"startMinimised\": true\n}");
  EXPECT_FALSE(fs::exists(folder.path() / "VYK Zelt" / "settings.tmp"));
  EXPECT_TRUE(testing::only_owner_may_access(folder.path() / "VYK Zelt"));
  expect_settings(store.load(), false, true);
  EXPECT_TRUE(logs.entries().empty());
  expect_settings(SettingsStore(folder.path() / "VYK Zelt").load(), false, true);
}

// arrange builds the obstacle and returns the data folder. The expected error names the failing
// step: rename over a non-empty folder, or mkdir under a regular file with the full data path.
// After the failure, load still gives the defaults cached by the first load.
TEST_F(SettingsStoreTest, FailedSaveReturnsItsTextAndKeepsFileAndCache) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> arrange;  // returns the data folder
    std::function<std::string(const fs::path&)> error;
  };
  const std::vector<Case> cases = {
      {"settings.json is a folder with content",
       [](const fs::path& root) {
         write_bytes(root / "settings.json" / "keep", "x");
         return root;
       },
       [](const fs::path&) { return "rename: " + testing::os_text_renamed_over_folder(); }},
      {"the data folder's parent is a file",
       [](const fs::path& root) {
         write_bytes(root / "plain", "x");
         return root / "plain" / "VYK Zelt";
       },
       [](const fs::path& data) { return "mkdir " + data.string() + ": " + testing::os_text_folder_inside_file(); }},
  };
  for (const auto& c : cases) {
    TempDir root;
    fs::path data = c.arrange(root.path());
    SettingsStore store(data);
    expect_settings(store.load(), true, true);
    EXPECT_EQ(testing::error_of(store.save(settings(false, false))), c.error(data)) << c.name;
    expect_settings(store.load(), true, true);
    EXPECT_FALSE(fs::is_regular_file(data / "settings.json")) << c.name;
  }
}

// After a good save, a non-empty folder replaces the file, so the next save fails at rename. The
// cache keeps the earlier values. The folder holds one entry, so the temporary file was removed.
// Once the obstacle is gone, saving works again.
TEST_F(SettingsStoreTest, FailedRenameAfterASaveKeepsTheEarlierValues) {
  SettingsStore store(folder.path());
  ASSERT_TRUE(store.save(settings(false, true)).ok());
  fs::remove(file());
  write_bytes(file() / "keep", "x");
  EXPECT_EQ(testing::error_of(store.save(settings(true, false))), "rename: " + testing::os_text_renamed_over_folder());
  expect_settings(store.load(), false, true);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  fs::remove_all(file());
  ASSERT_TRUE(store.save(settings(true, false)).ok());
  expect_settings(SettingsStore(folder.path()).load(), true, false);
}

// A missing file, text that is not JSON, or any wrong element type gives empty lists. A missing
// key gives an empty list for that key. Whitespace and a trailing newline are accepted. Nothing is
// logged in any case.
TEST_F(SettingsStoreTest, DashboardLayoutFallsBackToEmptyListsSilently) {
  fs::path layout = folder.path() / "dashboard-layout.json";
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::vector<std::string> order;
    std::vector<std::string> hidden;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, {}, {}},
      {"only hidden", R"({"hidden":["perf"]})", {}, {"perf"}},
      {"any layout", "{\n \"order\" : [\"gpu\", \"cpu\"],\n \"hidden\": []\n}\n", {"gpu", "cpu"}, {}},
      {"a number in a list", R"({"order":["gpu",1],"hidden":["perf"]})", {}, {}},
      {"not JSON", "order: gpu", {}, {}},
  };
  for (const auto& c : cases) {
    fs::remove(layout);
    if (c.content) write_bytes(layout, *c.content);
    records::DashboardLayout read = read_dashboard_layout(folder.path());
    EXPECT_EQ(read.order, c.order) << c.name;
    EXPECT_EQ(read.hidden, c.hidden) << c.name;
  }
  EXPECT_TRUE(logs.entries().empty());
}

// POSIX only: FIFOs and /dev/zero.
#ifndef _WIN32
// A FIFO froze the program at start, a link to /dev/zero grew memory without
// bound: both files are refused at once with a warning, and the defaults apply.
TEST_F(SettingsStoreTest, PlantedFilesAreRefusedWithoutBlocking) {
  const fs::path layout = folder.path() / "dashboard-layout.json";
  // Each pass plants the same kind at both paths. The warning's reason depends on the kind.
  for (const char* kind : {"fifo", "link"}) {
    SCOPED_TRACE(kind);
    fs::remove(file());
    fs::remove(layout);
    if (std::string_view(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
      ASSERT_EQ(::mkfifo(layout.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", file());
      fs::create_symlink("/dev/zero", layout);
    }
    logs.clear();
    // Getting past this call at all shows that reading the FIFO did not block.
    expect_settings(SettingsStore(folder.path()).load(), true, true);
    records::DashboardLayout read = read_dashboard_layout(folder.path());
    EXPECT_TRUE(read.order.empty() && read.hidden.empty());
    const std::string reason = std::string_view(kind) == "fifo" ? "not a regular file" : "a symbolic link, not a file";
    // Exactly two warnings, in order: settings first, then the layout with its full path.
    EXPECT_EQ(logs.messages("WARN"), (std::vector<std::string>{"settings.json corrupt (" + reason + "); using defaults",
                                                               layout.string() + " cannot be read (" + reason +
                                                                   "); using the default layout"}));
  }
}
#endif

}  // namespace
}  // namespace vyk::persistence
