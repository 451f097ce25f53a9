// The program's one runtime object: built once at start-up, after the
// single-instance claim and the configuration, and never destroyed (the
// process leaves through _exit while daemons still run). It owns the clock
// in use, the platform's sources and the NVIDIA library handle, the stores
// in the data folder, the rig telemetry with its samplers, caches and
// daemons, and the page's last frame rate. Commands and the set-up hook
// take it by reference. Every member is thread-safe.
#pragma once

#include <filesystem>

#include "app/serial_worker.hpp"
#include "history/history_store.hpp"
#include "persistence/settings_store.hpp"
#include "persistence/uptime_store.hpp"
#include "platform/clock.hpp"
#include "platform/nvml.hpp"
#include "platform/sources.hpp"
#include "system/rig_telemetry.hpp"
#include "system/ui_frame_rate.hpp"

namespace vyk::app {

struct AppState {
  // Everything in `data_folder`, timed by `clock` (which must outlive it).
  AppState(std::filesystem::path data_folder, platform::Clock& clock);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path data_folder;
  platform::Clock& clock;
  SerialWorker file_writer;  // the history's rewrites, off the UI thread
  platform::NvmlHandle nvml;
  const platform::Sources sources;
  persistence::SettingsStore settings;
  persistence::UptimeStore uptime;
  history::HistoryStore history;
  system::RigTelemetry telemetry;
  system::UiFrameRate ui_frame_rate;
};

// The process's runtime object in the data folder with the system clock.
// Call once; the object lives until the process ends.
AppState& create_app_state();

}  // namespace vyk::app
