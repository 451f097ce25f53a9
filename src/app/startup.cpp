#include "app/startup.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/legacy_cleanup.hpp"
#include "app/second_launch.hpp"
#include "app/self_install.hpp"
#include "app/start_confirmation.hpp"
#include "build_settings.hpp"
#include "config/data_dir.hpp"
#include "config/service_config.hpp"
#include "history/history_store.hpp"
#include "log/logging.hpp"
#include "platform/app_identity.hpp"
#include "platform/atomic_file.hpp"
#include "platform/process_exit.hpp"
#include "platform/program_arguments.hpp"
#include "platform/self_update.hpp"
#include "platform/single_instance.hpp"
#include "platform/source_names.hpp"
#include "platform/standard_output.hpp"
#include "system/process_start.hpp"

namespace vyk::app {
namespace {

constexpr std::string_view kStartupLogTarget = "vyk_zelt_lib";

// The temporary files the stores write through ("{name}.XXXXXX" in the data
// folder); a write ended by a kill leaves one behind.
const std::vector<std::string>& store_temporaries() {
  static const std::vector<std::string> names = {"settings.tmp", "uptime.tmp", "rig_id.tmp",
                                                 std::string(history::kHistoryFileName) + ".tmp", "session.json.tmp"};
  return names;
}

std::string working_folder() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error).u8string();
  return error ? std::string() : std::string(folder.begin(), folder.end());
}

// Hands this launch to the running copy and ends the process: with code 0
// once the running copy has it, else (after one more try) with code 1 and
// the reason on standard error.
[[noreturn]] void hand_over(const std::vector<std::string>& args) {
  const std::string message = app::encode_second_launch({args, working_folder()}, platform::kMaxHandoverBytes);
  auto handed = platform::hand_over(build::app_id, message);
  if (!handed) {
    log::warn(kStartupLogTarget, "could not reach the running copy: {}; trying once more", handed.error().message());
    handed = platform::hand_over(build::app_id, message);
  }
  if (handed) platform::exit_process_now(0);
  const std::string& reason = handed.error().message();
  log::warn(kStartupLogTarget, "could not reach the running copy: {}", reason);
  std::fprintf(stderr, "VYK ZELT is already running, but could not be reached: %s\n", reason.c_str());
  platform::exit_process_now(1);
}

}  // namespace

void run(int argc, char** argv, const app::ShellEntry& shell) {
  try {
    system::mark_process_start();
    const auto started = std::filesystem::file_time_type::clock::now();
    // An update asks a new file for its version before it takes the
    // program's place: the answer comes before anything else starts.
    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    if (args.size() == 1 && args[0] == "--version") {
      platform::write_standard_output(version_answer(build::version));
      platform::exit_process_now(0);
    }
    log::install();

    const std::string app_id(build::app_id);
    shell.set_app_identity(app_id.c_str());
    if (const auto set = platform::set_process_app_identity(app_id); !set) {
      log::warn(kStartupLogTarget, "{} failed: {}", platform::kSourceNames.app_identity_setter, set.error().message());
    } else {
      log::info(kStartupLogTarget, "{} set: {} ({})", platform::kSourceNames.app_identity, app_id,
                platform::kSourceNames.app_identity_use);
    }

    // One copy per session. The claim comes before the configuration is read,
    // so two first launches never both create a rig id.
    // The program's file, as known now: once an update swapped the running
    // file out and back, the system no longer tells it.
    app::ShellStart start{argc, argv, args, platform::own_executable(), nullptr, nullptr, {}};
    auto claim = platform::claim_instance(app_id);
    switch (claim.outcome) {
      case platform::InstanceClaim::Outcome::running_elsewhere: hand_over(args);
      case platform::InstanceClaim::Outcome::failed:
        log::warn(kStartupLogTarget, "single-instance check unavailable ({}); running without it", claim.error);
        break;
      case platform::InstanceClaim::Outcome::claimed:
        start.instance = std::move(claim.server);
        // Only the one running copy takes over what an update left beside
        // it (a new version confirms once its page has loaded; one that
        // never did is put back here), and tidies what killed writes left in
        // the data folder (before anything of this start writes there).
        if (start.executable) {
          start.confirmation =
              take_over_pending_update({*start.executable, std::string(build::version), args, start.instance.get()});
        }
        platform::remove_leftover_temporaries(config::data_dir(), store_temporaries(), started);
        break;
    }

    config::ProgramConfig config = config::load_program_config();
    log::info(kStartupLogTarget, "VYK ZELT v{} starting (rig_id={})", build::version, config.service.rig_id);
    start_legacy_cleanup();

    // The runtime object lives until the process ends.
    AppState& state = create_app_state(std::move(config));
    state.orvan_client = make_orvan_client(state.config, state.data_folder, state.runtime.http());
    start.state = &state;

    shell.run(std::move(start));
    throw std::runtime_error("the desktop shell returned");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "start-up failed: %s\n", error.what());
    platform::exit_process_now(101);
  } catch (...) {
    std::fprintf(stderr, "start-up failed: unknown error\n");
    platform::exit_process_now(101);
  }
}

}  // namespace vyk::app
