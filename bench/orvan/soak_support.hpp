// What the heartbeat benchmarks share: a scratch data folder and the
// heartbeat's sources with a fixed configuration pointing at a loopback
// service.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "config/service_config.hpp"
#include "orvan/heartbeat_task.hpp"
#include "process_usage.hpp"

namespace vyk::bench {

// Points XDG_DATA_HOME at a fresh folder under /tmp, so nothing of the real
// home is read or written.
inline std::filesystem::path use_scratch_data_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vyk-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  return pattern;
}

// The rig's readers of `state`, the user signed in on a web-service client
// for `config` (nobody, in a scratch data folder), and `config` as the
// configuration.
inline orvan::HeartbeatSources soak_sources(app::AppState& state, const config::ServiceConfig& config) {
  if (!state.orvan_client)
    state.orvan_client = app::make_orvan_client(state.config, state.data_folder, state.runtime.http());
  return orvan::rig_heartbeat_sources(config, state.telemetry, state.ui_frame_rate, state.uptime, state.clock,
                                      state.orvan_client);
}

}  // namespace vyk::bench
