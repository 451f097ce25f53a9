// Installing an update on Linux: the verified package (a new build of the
// program's executable) is written beside the program's own file and asked
// for its version; only a file that runs here and names the offered version
// replaces the program. The old file is kept until the new copy has started
// (and put back when it does not start), the single-instance claim is given
// up just before that start (and taken again when it fails), and this process
// then ends with exit code 0.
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

// How the process ends once the new copy has started: the program's exit
// path, which waits for its pending writes (app/program_exit.hpp). Must not
// return; when empty the process ends at once.
using ExitPath = std::function<void()>;

struct SelfInstallTarget {
  std::filesystem::path executable;
  std::vector<std::string> args;  // passed on to the new copy
  InstanceHold instance;
  ExitPath exit;
};

// How long the new file gets to answer "--version".
inline constexpr std::chrono::seconds kVersionCheckDeadline{10};

// Does not return on success. The failure's text otherwise; the program's
// file is then the old one.
std::optional<std::string> install_over_self(const SelfInstallTarget& target, std::string_view package,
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
