// update_probe [--install]: runs one update check as the program's loop does,
// against the endpoint and key of a test build (VYK_TEST_UPDATE_ENDPOINT,
// VYK_TEST_UPDATE_PUBKEY). Each event goes to standard output as one line
// {"event":NAME,"payload":VALUE}; log lines go to standard error.
//
// Without --install it stops after the verification; the exit code is 0
// when the check succeeded (also with nothing newer) and 1 when it failed.
// With --install it replaces its own executable with the verified package,
// starts the new file with the remaining arguments and exits 0 through the
// program's exit path once the new copy has confirmed that it runs. With
// --checks N (after --install) it runs N checks one after another, as the
// loop does, and the last one decides. With VYK_TEST_APP_ID it holds that
// single-instance claim as the program does (handed to the new copy,
// answered again when the new copy does not confirm) and ends by writing
// "instance held" (a launch reaches it) or "instance not held" to standard
// error. With --pending-write FILE (after --install, --checks) a write is
// pending on its file writer while it exits: held back until the exit after
// the hand-over has begun, it then writes "written" to FILE.
//
// update_probe --record FILE [ARGS...]: the old version started again after
// an update was put back. It removes what the update left beside its file,
// as the program's start does (waiting for a new copy put aside to end),
// then writes "old version started" and ARGS to FILE, a line each, and
// exits 0.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program_exit.hpp"
#include "app/self_install.hpp"
#include "app/task_runtime.hpp"
#include "app/update_check.hpp"
#include "config/program_config.hpp"
#include "json/writer.hpp"
#include "log/logging.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/self_update.hpp"
#include "platform/single_instance.hpp"
#include "support/wait.hpp"

namespace {

int run_as_old_version(const std::string& file, const std::vector<std::string>& args) {
  using namespace vyk;
  // The guard only stops a hang; the record then never comes.
  const auto executable = platform::own_executable();
  if (!executable || !testing::wait_until([&] { return platform::remove_replaced_copies(*executable); })) return 1;
  std::string record = "old version started\n";
  for (const auto& arg : args) record += arg + "\n";
  return platform::write_stored_file(file, record).ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vyk;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args.front() == "--record")
    return run_as_old_version(args[1], {args.begin() + 2, args.end()});
  bool install = false;
  if (!args.empty() && args.front() == "--install") {
    install = true;
    args.erase(args.begin());
  }
  int checks = 1;
  if (args.size() >= 2 && args.front() == "--checks") {
    checks = std::stoi(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  app::WorkerPool writer_thread("probe-writer", 1);
  SerialLane file_writer(
      [&writer_thread](std::function<void()> task) { writer_thread.post(std::move(task), "probe write"); },
      "update_probe", "background write");
  std::atomic<bool> exiting{false};
  if (args.size() >= 2 && args.front() == "--pending-write") {
    file_writer.post([&exiting, file = args[1]] {
      // The deadline only guards against a hang.
      for (int i = 0; i < 60000 && !exiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::ofstream(file) << "written";
    });
    args.erase(args.begin(), args.begin() + 2);
  }
  log::install();
  log::set_sink([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });

  // The claim, held and answered as the program holds it: handed to the new
  // copy, answered again when that copy did not stay.
  const auto app_id = platform::environment_variable("VYK_TEST_APP_ID");
  std::unique_ptr<platform::InstanceServer> claim;
  if (app_id) {
    claim = platform::claim_instance(*app_id).server;
    if (claim) claim->serve([](const std::string&) {});
  }

  // The updater's settings alone: the probe leaves the data folder alone.
  orvan::HttpStack http;
  app::ProgramInstall program;
  program.executable = platform::own_executable();
  program.instance = claim.get();
  program.new_copy_args = [args] { return args; };
  program.exit = [&file_writer, &exiting] {
    exiting = true;
    app::exit_after_pending_writes(file_writer, 0);
  };
  auto settings = app::program_updater_settings(config::load_updater_config(), std::move(program), install);
  settings.http = &http;
  app::RefusedUpdates refused;
  const auto emit = [](std::string_view event, std::string payload) {
    std::string line = R"({"event":)";
    json::append_string(line, event);
    line += R"(,"payload":)" + payload + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
  // One updater's settings for every check of the run, as the program's
  // loop keeps them.
  Result<void> checked;
  for (int check = 0; check < checks; ++check) {
    checked =
        app::check_for_updates([&] { return app::make_updater(settings); }, emit, refused, settings.running_version);
  }
  if (!checked) std::fprintf(stderr, "update check failed: %s\n", checked.error().message().c_str());
  // Held and answered: a launch reaches this run.
  if (app_id) {
    std::fprintf(stderr, "%s\n",
                 claim && platform::hand_over(*app_id, "probe").ok() ? "instance held" : "instance not held");
  }
  return checked ? 0 : 1;
}
