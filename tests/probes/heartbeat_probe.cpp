// Runs the real heartbeat task of the program and exits after a number of
// beats.
//
//   heartbeat_probe [--count N] [--period-ms M]
//
// Configuration and API key come from the environment and the .env files as
// the program reads them (ORVAN_BASE_URL names the service), the readings
// from this rig, the signed-in user from the stored session as the program
// restores it at start-up. N beats (default 1) are sent at a period of M milliseconds
// (default 60000), the first one period after the start. The log goes to
// standard output; unless VYK_LOG says otherwise it shows the heartbeat's
// DEBUG lines. Exit code 0 after the last beat, 2 on a usage error.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

#include "app/app_state.hpp"
#include "app/heartbeat_start.hpp"
#include "app/task_runtime.hpp"
#include "config/service_config.hpp"
#include "log/logging.hpp"
#include "orvan/heartbeat_task.hpp"
#include "orvan/http_stack.hpp"
#include "support/environment.hpp"
#include "system/process_start.hpp"

namespace {

using namespace vyk;

std::optional<unsigned long> positive(std::string_view text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

[[noreturn]] void usage() {
  std::fputs("usage: heartbeat_probe [--count N] [--period-ms M]\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long count = 1;
  unsigned long period_ms = 60'000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage();
    const auto value = positive(argv[++i]);
    if (!value) usage();
    if (arg == "--count") {
      count = *value;
    } else if (arg == "--period-ms") {
      period_ms = *value;
    } else {
      usage();
    }
  }

  system::mark_process_start();
  if (!testing::env("VYK_LOG")) testing::set_env("VYK_LOG", "info,vyk_zelt_lib::orvan::heartbeat=debug");
  log::install();
  app::AppState& state = app::create_app_state(config::load_program_config());
  log::info("vyk_zelt_lib", "heartbeat probe: {} beat(s) every {} ms to {}", count, period_ms,
            orvan::heartbeat_url(state.config.service.base_url));
  state.orvan_client = app::make_orvan_client(state.config, state.data_folder, state.runtime.http());
  app::TaskRuntime& runtime = state.runtime;
  state.telemetry.start(runtime.timer());
  runtime.start_scheduler();
  // The process ends once the last beat is over (its outcome logged), before
  // the task schedules its next tick: a tick already due (a slow beat) must
  // not send one beat more.
  orvan::HeartbeatOptions options{std::chrono::milliseconds(period_ms), [count](std::uint64_t beat) {
                                    if (beat != count) return;
                                    std::fflush(stdout);
                                    _exit(0);
                                  }};
  app::spawn_app_heartbeat(state, state.runtime, options);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
