// Helper for the crash-safety test: saves settings, ticks the uptime and
// records history in a tight loop in the folder given as its argument, until
// it is killed. After its first round it writes one byte to standard output
// so the test knows the files exist.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "history/history_store.hpp"
#include "log/logging.hpp"
#include "persistence/settings_store.hpp"
#include "persistence/uptime_store.hpp"
#include "platform/clock.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  using namespace vyk;
  if (argc != 2) return 2;
  std::filesystem::path folder = argv[1];
  log::configure(*log::Filter::parse("off"), false);

  platform::ManualClock clock;
  persistence::SettingsStore settings(folder);
  persistence::UptimeStore uptime(folder, clock);
  history::HistoryStore history(folder, clock, [] { return std::string("2026-12-14"); });

  for (unsigned round = 0;; ++round) {
    records::UserSettings wanted;
    wanted.launch_on_startup = round % 2 == 0;
    wanted.start_minimised = round % 3 == 0;
    if (!settings.save(wanted)) return 3;
    uptime.tick();
    history.record("a", round);
    history.record("b", -1.0 * round);
    clock.advance(61s);  // every round ticks a minute and rewrites the history
    if (round == 0) {
      char ready = '1';
      if (::write(STDOUT_FILENO, &ready, 1) != 1) return 4;
    }
  }
}
