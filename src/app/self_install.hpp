// Installing an update: the verified package (a new build of the program's
// executable), staged beside the program's own file, is asked for its
// version; only a file that runs here and names the offered version replaces
// the program. The single-instance claim is given up just before the new
// copy starts, and the old file is kept until the new copy confirms that it
// runs, once it is up (app/start_confirmation.hpp), by removing the marker
// this process made (platform/pending_update.hpp). Without that confirmation
// in time the new copy is stopped, the old file put back and the claim taken
// again, and this process runs on; with it, this process ends with exit
// code 0. A request to end this process while it waits puts the old file
// back first; when this process ends otherwise, the next start does.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/scheduler.hpp"
#include "app/updater.hpp"

namespace vyk::app {

// What the program answers when started with the only argument "--version":
// "VYK ZELT v{version}" and a line feed.
std::string version_answer(std::string_view version);

// The single-instance claim, given up for the new copy and taken back when
// it does not start. Either may be empty.
struct InstanceHold {
  std::function<void()> release;
  std::function<void()> reclaim;
};

// How the process ends once the new copy has confirmed: the program's exit
// path, which waits for its pending writes (app/program_exit.hpp). Must not
// return; when empty the process ends at once.
using ExitPath = std::function<void()>;

// How long the new file gets to answer "--version".
inline constexpr std::chrono::seconds kVersionCheckDeadline{10};
// How long the new copy gets to confirm that it runs: its start up to its
// loaded page, on a machine that may be busy.
inline constexpr std::chrono::seconds kStartConfirmDeadline{60};

struct SelfInstallTarget {
  std::filesystem::path executable;
  std::vector<std::string> args;  // passed on to the new copy
  InstanceHold instance;
  ExitPath exit;
  std::chrono::milliseconds confirm_deadline = kStartConfirmDeadline;
};

// Whether `output` is the answer of `version` to "--version", with a line
// feed or a carriage return and line feed at its end. Pure.
bool answers_version(std::string_view output, std::string_view version);

// Does not return on success, nor when the process was asked to end while
// it waited (it ends as asked once the old file is back). The failure's text
// otherwise; the program's file is then the old one.
Result<void> install_over_self(const SelfInstallTarget& target, platform::StagedFile& package,
                               std::string_view version);

// The program's updater settings: the configuration's endpoint, key and
// download deadline, installing over the program's own file and ending
// through `exit`. With `install_enabled` false the verified package is not
// installed (for the probe).
UpdaterSettings program_updater_settings(const config::UpdaterConfig& config, InstanceHold instance,
                                         std::vector<std::string> args, ExitPath exit, bool install_enabled = true);

// Puts the program's update loop on `scheduler`, its checks running on
// `lane`, with these settings and the configured VYK_UPDATE_INTERVAL_SECS;
// events go to `emit`. Thread-safe.
void schedule_program_update_loop(Scheduler& scheduler, const Lane& lane, UpdaterSettings settings,
                                  std::optional<std::string> interval_secs, EventSink emit);

}  // namespace vyk::app
