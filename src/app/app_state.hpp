// The program's one runtime object: built once at start-up, after the
// single-instance claim and the configuration, and never destroyed (the
// process leaves through _exit while daemons still run). It owns the clock
// in use, the task runtime (the scheduler, its lanes and the one HTTP
// stack) with the file writer, the platform's sources and the NVIDIA
// library handle, the stores
// in the data folder, the rig telemetry with its samplers, caches and
// sources' lane, the page's last frame rate, and the shared web-service
// client (with its cookie jar and cached signed-in user). Commands and the
// set-up hook take it by reference. Every member is thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/task_runtime.hpp"
#include "config/program_config.hpp"
#include "history/history_store.hpp"
#include "orvan/orvan_client.hpp"
#include "persistence/settings_store.hpp"
#include "persistence/uptime_store.hpp"
#include "platform/clock.hpp"
#include "platform/nvml.hpp"
#include "platform/sources.hpp"
#include "system/rig_telemetry.hpp"
#include "system/ui_frame_rate.hpp"
#include "util/serial_lane.hpp"

namespace vyk::app {

struct AppState {
  // Everything in `data_folder`, timed by `clock` (which must outlive it),
  // configured by `config`.
  AppState(config::ProgramConfig config, std::filesystem::path data_folder, platform::Clock& clock);
  // Stops the telemetry's sources first, so none calls into the runtime
  // while it goes.
  ~AppState() { telemetry.stop_sources(); }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const config::ProgramConfig config;
  const std::filesystem::path data_folder;
  platform::Clock& clock;
  // The history's rewrites, the settings' writes and the uptime tick, off
  // the UI thread, one after another on the service lane.
  SerialLane file_writer;
  platform::NvmlHandle nvml;
  const platform::Sources sources;
  persistence::SettingsStore settings;
  persistence::UptimeStore uptime;
  history::HistoryStore history;
  system::RigTelemetry telemetry;
  system::UiFrameRate ui_frame_rate;
  // The one client of the web service, set by start-up right after
  // construction; shared with the heartbeat.
  std::shared_ptr<orvan::OrvanClient> orvan_client;
  // Last, so it goes first: its threads are joined while what their tasks
  // use still exists. Its timers run on the real clock whatever `clock` is.
  TaskRuntime runtime;
};

// The web-service client on the configured base URL and deadline and the
// data folder, with the stored session replayed. Throws std::runtime_error
// "orvanhub client construction should not fail: {debug form}" when it
// cannot be built.
std::shared_ptr<orvan::OrvanClient> make_orvan_client(const config::ProgramConfig& config,
                                                      const std::filesystem::path& data_folder, orvan::HttpStack& http);

// The process's runtime object for `config` in the data folder with the
// system clock; start-up then gives it its web-service client
// (make_orvan_client). Call once; the object lives until the process ends.
AppState& create_app_state(config::ProgramConfig config);

}  // namespace vyk::app
