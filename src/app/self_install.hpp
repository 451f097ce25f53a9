// Installing an update: the verified package (a new build of the program's
// executable), staged beside the program's own file, is asked for its
// version; only a file that runs here and names the offered version replaces
// the program. The single-instance claim is handed to the new copy, which
// holds it from its start (this process stops answering launches
// meanwhile), and the old file is kept until the new copy confirms that it
// runs, once it is up (app/start_confirmation.hpp), by removing the marker
// this process made (platform/pending_update.hpp). Without that confirmation
// in time the update is taken back (the marker becomes a rollback record),
// the old file put back, the new copy stopped, and this process answers
// launches again and runs on; with it, this process ends with exit code 0.
// A new copy that the user ends before it confirms (its "Quit", a log-out)
// is put back too, and then this process ends as well. A request to end
// this process while it waits puts the old file back first; when this
// process ends otherwise, the next start does.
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
#include "platform/single_instance.hpp"

namespace vyk::app {

// What the program answers when started with the only argument "--version":
// "VYK ZELT v{version}" and a line feed.
std::string version_answer(std::string_view version);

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
  // The single-instance claim, handed to the new copy and answered again
  // when it does not stay; may be null.
  platform::InstanceServer* instance = nullptr;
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

// What the program's updater installs over and hands on.
struct ProgramInstall {
  // The program's file as it was known at start (a running file that was
  // swapped out and put back no longer tells its own path); none when it
  // could not be told.
  std::optional<std::filesystem::path> executable;
  platform::InstanceServer* instance = nullptr;
  // The new copy's arguments, asked for when it starts.
  std::function<std::vector<std::string>()> new_copy_args;
  ExitPath exit;
  // Whether this copy's own start still awaits its confirmation: it then
  // installs nothing. May be empty.
  std::function<bool()> unconfirmed;
};

// The program's updater settings: the configuration's endpoint, key and
// download deadline, installing over the program's file and ending through
// `install.exit`. With `install_enabled` false the verified package is not
// installed (for the probe).
UpdaterSettings program_updater_settings(const config::UpdaterConfig& config, ProgramInstall install,
                                         bool install_enabled = true);

// Puts the program's update loop on `scheduler`, its checks running on
// `lane`, with these settings and the configured VYK_UPDATE_INTERVAL_SECS;
// events go to `emit`. Thread-safe.
void schedule_program_update_loop(Scheduler& scheduler, const Lane& lane, UpdaterSettings settings,
                                  std::optional<std::string> interval_secs, EventSink emit);

}  // namespace vyk::app
