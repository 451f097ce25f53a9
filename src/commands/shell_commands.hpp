// The shell's commands: version, rig id, thermal status, daily history,
// care-service state, settings, launch at login, dashboard layout and the
// page's error reports. Each is short logic over a store; the stores come in
// through `ShellServices`, so the bodies can be driven with fakes. The
// command table (command_table.cpp) says where each body runs:
// update_user_settings and set_launch_on_startup one after another on
// `ShellServices::file_writes`, answering once their writes have finished
// (or failed); get_user_settings after every write sent before it
// (bridge::StoreOrder); get_dashboard_layout reads its file there; the
// others on the UI thread. The pure helpers are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "platform/launch_at_login.hpp"
#include "records/page_records.hpp"
#include "records/store_records.hpp"
#include "util/result.hpp"

namespace vyk::commands {

inline constexpr std::string_view kShellCommandsLogTarget = "vyk_zelt_lib::commands::shell";
inline constexpr std::uint32_t kHistoryDayCap = 365;
inline constexpr std::uint64_t kServiceThresholdHours = 5000;
inline constexpr std::uint64_t kServiceThresholdSeconds = 18'000'000;
inline constexpr std::uint64_t kSecondsPerPercent = 180'000;
inline constexpr std::uint64_t kPercentCap = 999;
inline constexpr double kCareSubscriptionPriceEur = 9.9;
inline constexpr std::size_t kFrontendDetailLimit = 4000;
inline constexpr std::string_view kTruncationMarker = "…[truncated]";

struct ShellServices {
  std::function<std::string()> rig_id;
  // The main temperature of each GPU row, in °C (nullopt: no reading), as
  // read within the last 2 s: handed to its callback at once, or later from
  // another thread when a fresh read had to be taken first.
  using Temperatures = std::vector<std::optional<double>>;
  std::function<void(std::function<void(const Temperatures&)>)> gpu_temperatures;
  std::function<std::vector<std::string>()> history_metric_names;
  std::function<std::vector<records::DaySample>(std::string_view, std::uint32_t)> history_daily;
  std::function<records::UptimeState()> uptime_snapshot;
  std::function<records::UserSettings()> load_settings;
  std::function<Result<void>(const records::UserSettings&)> save_settings;
  std::function<records::DashboardLayout()> load_dashboard_layout;
  platform::LaunchAtLogin* launch_at_login = nullptr;  // outlives the dispatcher
  // Runs the settings' and launch at login's writes, one after another in the
  // order they came, off the UI thread.
  Lane file_writes;
  std::string site_url;  // the maker's site, no trailing "/"
};

// The services of the runtime object: the configuration, its stores, its GPU
// telemetry (never read on the caller's thread; a stale reading is read
// again on the telemetry's sources' lane), its file writer, and the given
// launch-at-login component.
ShellServices shell_services(app::AppState& state, platform::LaunchAtLogin& launch_at_login);

// The bodies that are more than one call of a service.
// The hottest GPU: at once while the readings are fresh, else from the
// thread that read them again.
void get_thermal_status(const ShellServices& services, bridge::Reply reply);
bridge::Answer history_daily(const ShellServices& services, std::uint32_t days);
bridge::Answer update_user_settings(const ShellServices& services, const records::UserSettings& settings);
bridge::Answer set_launch_on_startup(const ShellServices& services, bool enabled);
bridge::Answer report_frontend_error(std::string_view message, std::string_view detail);

// Pure pieces, exposed for tests.
records::ThermalStatus thermal_status(const std::vector<std::optional<double>>& temperatures);
records::CareServiceState care_service_state(const records::UptimeState& uptime, std::string_view site_url);
// The detail cut to at most 4000 bytes at a character boundary, with the
// marker appended when cut.
std::string cut_frontend_detail(std::string_view detail);

}  // namespace vyk::commands
