// A new version of the program for the install tests: answers "--version"
// as the program does, as version 0.11.0 (or VYK_STAND_IN_VERSION), and
// started otherwise does what VYK_STAND_IN says:
// - "confirm" (or unset): takes the single-instance claim of VYK_TEST_APP_ID
//   (the program's own when unset; an update's new copy is given it) after
//   VYK_STAND_IN_CLAIM_DELAY_MS (as a slow start would), and takes over the
//   pending update as the program does there (app::take_over_pending_update,
//   which may put the old version back and start it instead), confirms its
//   start as the program does once its page has loaded, waits until nothing
//   of the update is left beside it (the old version ends meanwhile), and
//   records "started", its arguments and "tidy" in the file
//   VYK_UPDATE_MARKER. Before the delay it writes "starting" to
//   VYK_UPDATE_MARKER.starting; each second launch it is handed goes to
//   VYK_UPDATE_MARKER.launch, and it does not end before it has been handed
//   VYK_STAND_IN_LAUNCHES of them. Found running elsewhere, it hands its
//   arguments over as the program does and ends with code 0 (1 when that
//   failed);
// - "crash": ends at once with code 139, as a crash at start would;
// - "crash-after-claim": claims and takes over the update (its start is
//   recorded), then ends with code 139 before its page would have loaded;
// - "wait-after-claim": claims and takes over the update, records its
//   process id in VYK_UPDATE_MARKER and runs for ten minutes without
//   confirming;
// - "silent": runs for ten minutes without confirming (the updater stops it);
// - "endless-output": writes to standard output without end.
// Its log lines go to standard error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/self_install.hpp"
#include "app/start_confirmation.hpp"
#include "build_settings.hpp"
#include "log/logging.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/running_processes.hpp"
#include "platform/self_update.hpp"
#include "platform/single_instance.hpp"
#include "platform/standard_output.hpp"
#include "support/wait.hpp"

namespace {

// Writes `record` to the file VYK_UPDATE_MARKER names, whole, as the
// program writes its stored files; false when it could not.
bool write_record(const std::string& record) {
  const auto marker = vyk::platform::environment_variable("VYK_UPDATE_MARKER");
  return marker && vyk::platform::write_stored_file(*marker, record).ok();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vyk;
  const std::string version = platform::environment_variable("VYK_STAND_IN_VERSION").value_or("0.11.0");
  if (argc == 2 && std::string(argv[1]) == "--version") {
    platform::write_standard_output(app::version_answer(version));
    return 0;
  }
  const std::string mode = platform::environment_variable("VYK_STAND_IN").value_or("confirm");
  if (mode == "crash") std::_Exit(139);
  if (mode == "silent") {
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 0;
  }
  if (mode == "endless-output") {
    const std::string block(64 * 1024, 'x');
    for (;;) platform::write_standard_output(block);
  }
  log::install();
  log::set_sink([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });

  const auto marker = platform::environment_variable("VYK_UPDATE_MARKER");
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto delay = platform::environment_variable("VYK_STAND_IN_CLAIM_DELAY_MS"); delay && !delay->empty()) {
    if (marker && !platform::write_stored_file(*marker + ".starting", "starting\n").ok()) return 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(*delay)));
  }
  const auto app_id = platform::environment_variable("VYK_TEST_APP_ID").value_or(std::string(build::app_id));
  std::atomic<int> launches{0};  // before the claim, whose server counts into it until it goes
  auto claim = platform::claim_instance(app_id);
  if (claim.outcome == platform::InstanceClaim::Outcome::running_elsewhere) {
    std::string message = "second launch";
    for (const auto& arg : args) message += " " + arg;
    // Longer than the program's two tries: a loaded machine may take long
    // to bring the copy that holds the claim to answering.
    const auto handed = platform::hand_over(app_id, message, std::chrono::seconds(30));
    if (!handed) std::fprintf(stderr, "could not reach the running copy: %s\n", handed.error().message().c_str());
    return handed ? 0 : 1;
  }
  if (claim.outcome != platform::InstanceClaim::Outcome::claimed) return 3;
  claim.server->serve([marker, &launches](std::string message) {
    if (marker) (void)platform::write_stored_file(*marker + ".launch", message + "\n");
    ++launches;
  });
  const auto executable = platform::own_executable();
  if (!executable) return 4;
  auto confirmation = app::take_over_pending_update({*executable, version, args, claim.server.get()});
  if (mode == "crash-after-claim") std::_Exit(139);
  if (mode == "wait-after-claim") {
    if (!write_record(std::to_string(platform::current_process_id()) + "\n")) return 5;
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 0;
  }
  confirmation.confirm();
  // The test reads the folder once the record is there: wait until the old
  // version's file has gone too (it goes once the old version has ended).
  // The guard only stops a hang; the record then never says "tidy".
  if (!testing::wait_until([&] { return platform::remove_replaced_copies(*executable); })) return 7;
  // The launches it was told to expect reach it before it ends.
  const auto launches_expected = platform::environment_variable("VYK_STAND_IN_LAUNCHES");
  const int expected = launches_expected && !launches_expected->empty() ? std::stoi(*launches_expected) : 0;
  if (!testing::wait_until([&] { return launches >= expected; })) return 8;
  std::string record = "started\n";
  for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + "\n";
  record += "tidy\n";
  return write_record(record) ? 0 : 6;
}
