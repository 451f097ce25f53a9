// The uptime counts: running time across restarts and since the last care
// service, kept in uptime.json in the data folder.
//
// The state is loaded by the first `tick` or `snapshot`; a missing or
// unreadable file gives a fresh state. An unreadable file is moved aside to
// "uptime.json.bad" before the fresh state is first saved, so its counts can
// still be recovered by hand.
//
// `UptimeStore` and the process-wide functions are thread-safe: one lock
// guards the state; a tick saves a copy with the lock released. Only one
// thread (the uptime loop) may tick, so two saves never overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "records/store_records.hpp"

namespace vyk::persistence {

inline constexpr std::string_view kUptimeLogTarget = "vyk_zelt_lib::persistence::uptime";
inline constexpr std::string_view kUptimeFileName = "uptime.json";

struct LoadedUptime {
  records::UptimeState state;
  // Why an existing uptime.json could not be used (its state is then fresh).
  std::optional<std::string> unreadable_file;
};

// The state in `folder`'s uptime.json, or a fresh one first created at `now`
// when the file is missing, unreadable or not a valid state. Logs nothing.
LoadedUptime load_uptime_state(const std::filesystem::path& folder, std::uint64_t now);

class UptimeStore {
 public:
  // `clock` (its wall time) dates the ticks; it must outlive the store.
  UptimeStore(std::filesystem::path folder, const platform::Clock& clock);

  // Credits the time since the last tick and saves the state. A failed save
  // is only logged; the counts in memory keep the new values.
  void tick();

  // A copy of the current state.
  records::UptimeState snapshot();

 private:
  void load_once();  // lock held
  bool keep_unreadable_file();

  std::filesystem::path folder_;
  const platform::Clock& clock_;
  std::mutex mutex_;
  std::optional<records::UptimeState> state_;
  // Why the existing file could not be used; set until it is moved aside.
  std::optional<std::string> unreadable_file_;
};

}  // namespace vyk::persistence
