// The shell's synchronous commands, driven through the dispatcher with fake
// stores: the exact answers, the error texts and what is (not) saved.
#include "commands/shell_commands.hpp"
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <deque>
#include <map>

#include "build_settings.hpp"
#include "persistence/settings_store.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vyk::commands {
namespace {

using bridge::Answer;
using bridge::CommandCall;
using bridge::Dispatcher;

// State that the fake services read and write: each test sets fields before a call and checks them
// after. `saves` counts only successful saves, and `history_days_asked` records every `days`
// argument passed to `history_daily`, one entry per metric asked.
struct Stores {
  records::UserSettings settings;  // what settings.json holds
  std::optional<std::string> save_error;
  int saves = 0;
  records::UptimeState uptime;
  std::map<std::string, std::vector<records::DaySample>> history;
  std::vector<std::uint32_t> history_days_asked;
  // Readings handed to the temperature callback; a reading can be absent (nullopt) or NaN, and the
  // thermal test uses both.
  std::vector<std::optional<double>> gpu_temperatures;
};

class ShellCommandsTest : public ::testing::Test {
 protected:
  // Wires each ShellServices hook to `stores`, so commands see exactly what a test put there, then
  // registers the commands on the fixture's dispatcher.
  void SetUp() override {
    ShellServices s;
    s.rig_id = [] { return std::string("rig-0a1b"); };
    // Answers synchronously by calling `done` before returning, so `get_thermal_status` replies
    // inside `dispatch`.
    s.gpu_temperatures = [this](std::function<void(const ShellServices::Temperatures&)> done) {
      done(stores.gpu_temperatures);
    };
    s.history_metric_names = [this] {
      std::vector<std::string> names;
      // std::map iterates its keys in sorted order, so the names arrive alphabetically: cpu_util
      // before gpu_temp, the order the history JSON shows.
      for (const auto& [name, days] : stores.history) names.push_back(name);
      return names;
    };
    s.history_daily = [this](std::string_view name, std::uint32_t days) {
      stores.history_days_asked.push_back(days);
      // `at` throws for a name not in `history`; the tests only ask for names that
      // `history_metric_names` returned.
      return stores.history.at(std::string(name));
    };
    s.uptime_snapshot = [this] { return stores.uptime; };
    s.load_settings = [this] { return stores.settings; };
    // A set `save_error` returns before the count or the stored settings change, so a failed save
    // leaves both as they were.
    s.save_settings = [this](const records::UserSettings& settings) -> Result<void> {
      if (stores.save_error) return Error(*stores.save_error);
      ++stores.saves;
      stores.settings = settings;
      return {};
    };
    s.load_dashboard_layout = [] { return records::DashboardLayout{{"care", "gpu"}, {}}; };
    s.launch_at_login = &launch;
    // Queues each task instead of running it, so nothing is written, and no write command answers,
    // until `run_pending_writes` drains the queue.
    s.file_writes = [this](std::function<void()> task) { pending_writes.push_back(std::move(task)); };
    s.site_url = "https://site.example";
    add_commands(dispatcher, {.shell = std::move(s)});
  }

  // Runs the writes handed to the file writer, in the order they came.
  void run_pending_writes() {
    while (!pending_writes.empty()) {
      auto task = std::move(pending_writes.front());
      pending_writes.pop_front();
      task();
    }
  }

  // Dispatches one command, runs whatever writes it queued, and expects exactly one answer. If
  // there is none, it returns a default Answer so the test can go on and report further failures.
  Answer call(std::string name, std::string args = "{}") {
    std::vector<Answer> answers;
    EXPECT_TRUE(dispatcher.dispatch(
        CommandCall{std::move(name), std::move(args), [&](Answer a) { answers.push_back(std::move(a)); }, {}}));
    run_pending_writes();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{} : answers[0];
  }

  Stores stores;
  std::deque<std::function<void()>> pending_writes;
  testing::FakeLaunchAtLogin launch;
  Dispatcher dispatcher;
};

TEST_F(ShellCommandsTest, SimpleAnswers) {
  // An argument key the command does not declare is ignored rather than refused; the version comes
  // back as a JSON string.
  EXPECT_EQ(call("get_version", R"({"undeclared":1})").json, "\"" + std::string(build::version) + "\"");
  EXPECT_EQ(call("get_rig_id").json, R"("rig-0a1b")");
  EXPECT_EQ(call("get_dashboard_layout").json, R"({"order":["care","gpu"],"hidden":[]})");
  // With settings never changed, both fields read as true.
  EXPECT_EQ(call("get_user_settings").json, R"({"launchOnStartup":true,"startMinimised":true})");
}

TEST_F(ShellCommandsTest, ThermalStatusFoldsTheHottestReading) {
  struct Case {
    std::vector<std::optional<double>> readings;
    const char* json;
  };
  const double nan = std::nan("");
  // The hottest present, non-NaN reading is the one reported, and throttling starts at 83.0
  // inclusive (83.0 is true, 82.9 is false). `available` only needs a present reading, even a NaN
  // one; no readings, or only absent ones, give false.
  const Case cases[] = {
      {{71.5, 83.0}, R"({"available":true,"hottestC":83.0,"throttleC":83.0,"throttling":true})"},
      {{82.9}, R"({"available":true,"hottestC":82.9,"throttleC":83.0,"throttling":false})"},
      {{std::nullopt, nan, 80.0}, R"({"available":true,"hottestC":80.0,"throttleC":83.0,"throttling":false})"},
      {{nan}, R"({"available":true,"hottestC":null,"throttleC":83.0,"throttling":false})"},
      {{std::nullopt}, R"({"available":false,"hottestC":null,"throttleC":83.0,"throttling":false})"},
      {{}, R"({"available":false,"hottestC":null,"throttleC":83.0,"throttling":false})"},
  };
  for (const Case& c : cases) {
    stores.gpu_temperatures = c.readings;
    EXPECT_EQ(call("get_thermal_status").json, c.json);
  }
}

TEST_F(ShellCommandsTest, ServiceStateAtTheThresholds) {
  struct Case {
    std::uint64_t seconds;
    const char* head;  // the first five keys
  };
  // 17,999,999 s is 4999.99 h, shown as 4999 hours and 99 percent. 18,000,000 s is exactly 5000 h
  // and is the first value that is due. At 180,000,000 s (50,000 h), percent stops at 999 rather
  // than 1000, and the hours until service stay at 0 instead of going negative.
  const Case cases[] = {
      {0,
       R"({"hoursSinceLastService":0,"thresholdHours":5000,"hoursUntilService":5000,"percent":0,"serviceDue":false,)"},
      {17'999'999,
       R"({"hoursSinceLastService":4999,"thresholdHours":5000,"hoursUntilService":1,"percent":99,"serviceDue":false,)"},
      {18'000'000,
       R"({"hoursSinceLastService":5000,"thresholdHours":5000,"hoursUntilService":0,"percent":100,"serviceDue":true,)"},
      {180'000'000,
       R"({"hoursSinceLastService":50000,"thresholdHours":5000,"hoursUntilService":0,"percent":999,"serviceDue":true,)"},
  };
  for (const Case& c : cases) {
    stores.uptime.seconds_since_last_service = c.seconds;
    // On failure the command is called again so the whole JSON appears in the message.
    EXPECT_TRUE(call("get_service_state").json.starts_with(c.head)) << call("get_service_state").json;
  }
  // Zero seconds again, so only lastServiceAt and servicesCompleted differ from the first case.
  stores.uptime = {};
  stores.uptime.last_service_at = 1'700'000'000;
  stores.uptime.services_completed = 2;
  // The booking and subscribe links are built from `site_url` with "/care/book" and "/care"
  // appended.
  EXPECT_EQ(call("get_service_state").json,
            R"({"hoursSinceLastService":0,"thresholdHours":5000,"hoursUntilService":5000,"percent":0,)"
            R"("serviceDue":false,"lastServiceAt":1700000000,"servicesCompleted":2,"serviceInclusions":)"
            R"(["Fresh CPU thermal paste","Fan bearings oiled","Complete internal dust-out",)"
            R"("Bloatware removal + Windows tune-up","Thermal + performance report"],"subscriptionPriceEur":9.9,)"
            R"("bookingUrl":"https://site.example/care/book","subscribeUrl":"https://site.example/care"})");
}

TEST_F(ShellCommandsTest, HistoryDailyCapsTheDaysAndAnswersEveryMetric) {
  // With no metrics the answer is an empty object and `history_daily` is never called, which is
  // why this call adds nothing to `history_days_asked`.
  EXPECT_EQ(call("get_history_daily", R"({"days":30})").json, "{}");  // nothing recorded yet
  stores.history["cpu_util"] = {records::DaySample{"2026-12-14", 1.0, 2.5, 4.0, 2}};
  stores.history["gpu_temp"] = {};
  EXPECT_EQ(call("get_history_daily", R"({"days":1000})").json,
            R"({"cpu_util":[{"day":"2026-12-14","min":1.0,"avg":2.5,"max":4.0,"samples":2}],"gpu_temp":[]})");
  call("get_history_daily", R"({"days":0})");
  // 1000 days is capped at 365 and asked once for each of the two metrics; 0 passes through
  // unchanged, again once per metric.
  EXPECT_EQ(stores.history_days_asked, (std::vector<std::uint32_t>{365, 365, 0, 0}));
}

TEST_F(ShellCommandsTest, UpdateUserSettingsSavesWhatWasRead) {
  testing::LogCapture logs;
  // The answer is the settings as parsed from the arguments, with fields left out taking true. The
  // array case below shows this: startMinimised comes back true although false was stored.
  EXPECT_EQ(call("update_user_settings", R"({"settings":{"startMinimised":false}})").json,
            R"({"launchOnStartup":true,"startMinimised":false})");
  EXPECT_EQ(stores.saves, 1);
  EXPECT_FALSE(stores.settings.start_minimised);
  EXPECT_EQ(logs.matching("settings updated").size(), 1u);
  EXPECT_EQ(call("update_user_settings", R"({"settings":[false]})").json,
            R"({"launchOnStartup":false,"startMinimised":true})");

  // Each is refused: a string where a bool belongs, a key given twice, an array with more than two
  // elements, null, and no `settings` at all.
  for (const char* refused : {R"({"settings":{"launchOnStartup":"true"}})",
                              R"({"settings":{"launchOnStartup":true,"launchOnStartup":false}})",
                              R"({"settings":[true,true,true]})", R"({"settings":null})", R"({})"}) {
    SCOPED_TRACE(refused);
    auto answer = call("update_user_settings", refused);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.json.starts_with(R"("invalid args `settings` for command `update_user_settings`: )"));
  }
  // Still two saves, so none of the refused calls saved anything.
  EXPECT_EQ(stores.saves, 2);

  stores.save_error = "rename: Permission denied";
  // A failed save becomes the rejection, carrying the store's error text unchanged.
  EXPECT_EQ(call("update_user_settings", R"({"settings":{}})"), Answer::reject("rename: Permission denied"));
}

TEST_F(ShellCommandsTest, SetLaunchOnStartupChangesTheEntryThenTheSettings) {
  testing::LogCapture logs;
  // Disabling the entry fails, so the command stops before saving or logging.
  launch.disable_error = "remove entry: Permission denied";
  EXPECT_EQ(call("set_launch_on_startup", R"({"enabled":false})"), Answer::reject("remove entry: Permission denied"));
  EXPECT_EQ(stores.saves, 0);
  EXPECT_TRUE(logs.matching("launch at login set").empty());

  // Both settings are stored false while enabling is asked, and the save is made to fail.
  stores.settings = {false, false};
  stores.save_error = "mkdir /x: Permission denied";
  EXPECT_EQ(call("set_launch_on_startup", R"({"enabled":true})"), Answer::reject("mkdir /x: Permission denied"));
  // The entry is put back in line with the setting still stored.
  EXPECT_EQ(launch.calls, (std::vector<std::string>{"disable", "enable", "disable"}));

  stores.save_error.reset();
  // Success answers null. Only launch_on_startup changes; start_minimised keeps the false that was
  // stored.
  EXPECT_EQ(call("set_launch_on_startup", R"({"enabled":true})").json, "null");
  EXPECT_TRUE(stores.settings.launch_on_startup);
  EXPECT_FALSE(stores.settings.start_minimised);
  EXPECT_EQ(logs.matching("INFO launch at login set to true").size(), 1u);
  // `enabled` must be a JSON boolean; 1 is refused.
  EXPECT_FALSE(call("set_launch_on_startup", R"({"enabled":1})").ok);
}

// The entry that launches at login: on or off, as a file on disk would be.
struct LaunchEntry final : platform::LaunchAtLogin {
  // Lives in memory only, so after the call the test can read the entry's final state directly.
  bool on = false;
  Result<bool> is_enabled() override { return on; }
  Result<void> enable() override {
    on = true;
    return {};
  }
  Result<void> disable() override {
    on = false;
    return {};
  }
};

// Whether a folder's permissions stop this process writing into it: not for
// root, and not on Windows, where a folder's read-only mark is only a hint.
bool folder_permissions_bind() {
#ifdef _WIN32
  return false;
#else
  // Root's writes ignore permission bits, so a read-only folder would not make the save fail.
  return ::geteuid() != 0;
#endif
}

// With the settings store's folder unwritable, set_launch_on_startup is
// refused and the entry ends as the setting still stored says: the two
// always agree.
TEST(SetLaunchOnStartup, AFailedSaveLeavesTheEntryAsTheSettingSays) {
  struct Case {
    const char* name;
    bool stored;     // launchOnStartup in settings.json (true when there is none)
    // With no settings.json under a regular file, `load` gives the defaults, where launchOnStartup
    // is true; that is why this case stores true.
    bool read_only;  // a read-only folder, else a folder under a regular file
  };
  const Case cases[] = {
      {"switched on behind a read-only folder", false, true},
      {"switched off behind a read-only folder", true, true},
      {"switched off where the folder cannot be made", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only && !folder_permissions_bind()) {
      std::printf("skip \"%s\": folder permissions do not bind this process\n", c.name);
      continue;
    }
    vyk::testing::TempDir dir;
    std::filesystem::path folder = dir.path() / "data";
    if (c.read_only) {
      std::filesystem::create_directory(folder);
      vyk::testing::write_bytes(folder / "settings.json",
                                c.stored ? R"({"launchOnStartup":true})" : R"({"launchOnStartup":false})");
      // Owner read and exec only: settings.json can still be read, but no file can be created or
      // renamed in the folder.
      std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    } else {
      vyk::testing::write_bytes(dir.path() / "file", "x");
      // A folder beneath a regular file can never be created, so the save fails.
      folder = dir.path() / "file" / "data";
    }
    persistence::SettingsStore store(folder);
    LaunchEntry entry;
    // The entry starts in agreement with the stored setting.
    entry.on = c.stored;
    ShellServices services;
    services.load_settings = [&store] { return store.load(); };
    services.save_settings = [&store](const records::UserSettings& settings) { return store.save(settings); };
    services.launch_at_login = &entry;
    // Runs each write immediately on the calling thread, so the answer arrives inside `dispatch`.
    services.file_writes = [](std::function<void()> task) { task(); };
    Dispatcher dispatcher;
    add_commands(dispatcher, {.shell = std::move(services)});

    std::vector<Answer> answers;
    // Always asks for the opposite of what is stored, so the command has to change both the entry
    // and the settings.
    const std::string args = c.stored ? R"({"enabled":false})" : R"({"enabled":true})";
    ASSERT_TRUE(dispatcher.dispatch(
        CommandCall{"set_launch_on_startup", args, [&](Answer a) { answers.push_back(std::move(a)); }, {}}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(entry.on, c.stored);
    // Reading the store again shows the failed save left settings.json as it was.
    EXPECT_EQ(store.load().launch_on_startup, c.stored);
  }
}

// The commands that write files leave the calling thread at once and answer
// from the file writer once their writes have run, in the order the calls
// came, so the second sees what the first saved; a read answers after the
// writes sent before it, with what they left, and at once when none is
// pending.
TEST_F(ShellCommandsTest, SettingsWritesAnswerFromTheWriterInOrderAndReadsFollowThem) {
  std::vector<Answer> answers;
  auto respond = [&](Answer a) { answers.push_back(std::move(a)); };
  auto send = [&](const char* name, const char* args) {
    ASSERT_TRUE(dispatcher.dispatch(CommandCall{name, args, respond, {}}));
  };
  // Stored settings start with both fields true.
  stores.settings = {true, true};
  send("get_user_settings", "{}");
  ASSERT_EQ(answers.size(), 1u);  // nothing pending: answered at once
  EXPECT_EQ(answers[0].json, R"({"launchOnStartup":true,"startMinimised":true})");
  answers.clear();

  send("update_user_settings", R"({"settings":[true,false]})");
  send("get_user_settings", "{}");
  send("set_launch_on_startup", R"({"enabled":false})");
  send("get_user_settings", "{}");
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(stores.saves, 0);
  EXPECT_TRUE(launch.calls.empty());
  // Reads sent after a write are queued behind it too, so all four calls wait on the writer.
  ASSERT_EQ(pending_writes.size(), 4u);

  run_pending_writes();
  ASSERT_EQ(answers.size(), 4u);
  // The read after the update sees {true,false}. set_launch_on_startup answers null and keeps
  // startMinimised false, so the last read sees {false,false}.
  EXPECT_EQ(answers[0].json, R"({"launchOnStartup":true,"startMinimised":false})");
  EXPECT_EQ(answers[1].json, R"({"launchOnStartup":true,"startMinimised":false})");
  EXPECT_EQ(answers[2], Answer::null());
  EXPECT_EQ(answers[3].json, R"({"launchOnStartup":false,"startMinimised":false})");
  EXPECT_EQ(stores.saves, 2);

  // A write that fails on the writer is the page's rejection, not a success,
  // and the read after it answers what the store still holds.
  stores.save_error = "write tmp: No space left on device";
  answers.clear();
  send("update_user_settings", R"({"settings":[true,true]})");
  send("get_user_settings", "{}");
  EXPECT_TRUE(answers.empty());
  run_pending_writes();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], Answer::reject("write tmp: No space left on device"));
  EXPECT_EQ(answers[1].json, R"({"launchOnStartup":false,"startMinimised":false})");
}

TEST_F(ShellCommandsTest, FrontendErrorsAreLoggedWithTheDetailCut) {
  testing::LogCapture logs;
  // Without `detail` the call is refused and nothing reaches the log.
  EXPECT_FALSE(call("report_frontend_error", R"({"message":"boom"})").ok);
  EXPECT_TRUE(logs.matching("FRONTEND").empty());

  EXPECT_EQ(call("report_frontend_error", R"({"message":"uncaught: x","detail":"a.js:1:2\nstack"})").json, "null");
  // The line break between message and detail is the line's own; the page's
  // texts are escaped like any text from outside, so they cannot forge a line.
  ASSERT_EQ(logs.matching("ERROR FRONTEND: uncaught: x\na.js:1:2\\nstack\n").size(), 1u);

  EXPECT_EQ(cut_frontend_detail(std::string(4000, 'a')), std::string(4000, 'a'));
  // Exactly 4000 bytes are kept whole; one byte more cuts back to 4000 and appends the marker.
  EXPECT_EQ(cut_frontend_detail(std::string(4001, 'a')), std::string(4000, 'a') + "…[truncated]");
  // A three-byte character over bytes 3999..4001 is left out whole.
  const std::string straddling = std::string(3998, 'a') + "€" + "tail";
  // Keeping the "€" would need bytes up to index 4000, past the limit, so the cut backs off to
  // 3998 bytes, a character boundary, before the marker.
  EXPECT_EQ(cut_frontend_detail(straddling), std::string(3998, 'a') + "…[truncated]");
  // Fourteen bytes: the three-byte ellipsis character plus the eleven bytes of "[truncated]".
  EXPECT_EQ(std::string(kTruncationMarker).size(), 14u);
}

}  // namespace
}  // namespace vyk::commands
