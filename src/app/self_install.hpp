// Installing an update on Linux: the verified package (a new build of the
// program's executable) replaces the program's own file, the single-instance
// claim is given up, the new file starts in a session of its own with this
// run's arguments, and this process ends with exit code 0.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/updater.hpp"

namespace vyk::app {

struct SelfInstallTarget {
  std::filesystem::path executable;
  std::vector<std::string> args;           // passed on to the new copy
  std::function<void()> release_instance;  // gives up the single-instance lock and socket; may be empty
};

// Does not return on success. The failure's text otherwise.
std::optional<std::string> install_over_self(const SelfInstallTarget& target, std::string_view package);

// The program's updater settings: the built-in endpoint and key (in test
// builds VYK_TEST_UPDATE_ENDPOINT and VYK_TEST_UPDATE_PUBKEY take their place
// when set), installing over the program's own file. With `install_enabled`
// false the verified package is not installed (for the probe).
UpdaterSettings program_updater_settings(std::function<void()> release_instance, std::vector<std::string> args,
                                         bool install_enabled = true);

// Starts the program's update loop (a thread of its own) with these
// settings; events go to `emit`. Thread-safe.
void spawn_program_update_loop(UpdaterSettings settings, EventSink emit);

}  // namespace vyk::app
