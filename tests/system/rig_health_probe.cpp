// Probe of this machine's rig readers.
//
//   rig_health_probe [--count N] [--interval-ms M]
//
// Takes N rig-health snapshots (default 1), M milliseconds apart (default
// 5000, the page's polling interval), and prints each as one compact JSON
// line. The ping target follows VYK_PING_TARGET; the daily history goes to
// the data folder that XDG_DATA_HOME selects. Usage errors exit 2.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "app/task_runtime.hpp"
#include "app/telemetry_start.hpp"
#include "commands/system_commands.hpp"
#include "config/data_dir.hpp"
#include "json/record.hpp"
#include "log/logging.hpp"
#include "system/process_start.hpp"

namespace {

bool read_count(std::string_view text, unsigned long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

int usage() {
  std::fputs("usage: rig_health_probe [--count N] [--interval-ms M]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vyk::system::mark_process_start();
  unsigned long count = 1;
  unsigned long interval_ms = 5000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--count") {
      if (!read_count(argv[++i], count) || count == 0) return usage();
    } else if (arg == "--interval-ms") {
      if (!read_count(argv[++i], interval_ms)) return usage();
    } else {
      return usage();
    }
  }
  // Log lines go to standard error so that standard output holds only the
  // snapshots.
  vyk::log::install();
  vyk::log::set_sink([](std::string_view line) { std::cerr << line << std::flush; });

  // The data folder exists once the program has started; make it as
  // start-up does, private to the user.
  std::error_code error;
  const auto data_dir = vyk::config::data_dir();
  if (std::filesystem::create_directories(data_dir, error)) {
    std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all, error);
  }

  // The runtime object as start-up builds it, its telemetry started on its
  // runtime as the set-up hook does, and its first readings waited for
  // before the first snapshot.
  auto& state = vyk::app::create_app_state({.ping_target = vyk::config::ping_target()});
  vyk::app::start_app_telemetry(state);
  state.runtime.start_scheduler();
  std::promise<void> primed;
  state.runtime.post_counters([&primed] { primed.set_value(); });  // after the first sample
  primed.get_future().wait();
  state.telemetry.wait_for_queued_sources();
  const auto services = vyk::commands::system_services(state);
  for (unsigned long n = 0; n < count; ++n) {
    if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    std::promise<vyk::records::SystemSnapshot> answered;
    services.rig_health(
        [&answered](vyk::records::SystemSnapshot snapshot) { answered.set_value(std::move(snapshot)); });
    std::cout << vyk::json::to_compact(answered.get_future().get()) << '\n' << std::flush;
  }
  std::fflush(nullptr);
  // The reader daemons are still running: leave without static destructors.
  std::_Exit(0);
}
