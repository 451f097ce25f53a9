// The wiring of the shell commands to the runtime object's stores.
#include <string>

#include "build_settings.hpp"
#include "commands/shell_commands.hpp"
#include "config/service_config.hpp"

namespace vyk::commands {

ShellServices shell_services(app::AppState& state, platform::LaunchAtLogin& launch_at_login) {
  ShellServices services;
  // The rig id is copied into the lambda once, so every call returns that same text.
  services.rig_id = [rig_id = state.config.service.rig_id] { return rig_id; };
  // These lambdas hold a reference to state, so the services work only while state lives.
  services.gpu_temperatures = [&state](std::function<void(const ShellServices::Temperatures&)> done) {
    state.telemetry.read_fresh_gpu_telemetry([done = std::move(done)](const std::vector<system::GpuTelemetry>& rows) {
      ShellServices::Temperatures temperatures;
      // One temperature per row, in row order, so each index matches its GPU row.
      for (const auto& row : rows) temperatures.push_back(row.temperature_c);
      done(temperatures);
    });
  };
  services.history_metric_names = [&state] { return state.history.metric_names(); };
  services.history_daily = [&state](std::string_view metric, std::uint32_t days) {
    return state.history.daily(metric, days);
  };
  services.uptime_snapshot = [&state] { return state.uptime.snapshot(); };
  services.load_settings = [&state] { return state.settings.load(); };
  services.save_settings = [&state](const records::UserSettings& settings) { return state.settings.save(settings); };
  services.load_dashboard_layout = [&state] { return persistence::read_dashboard_layout(state.data_folder); };
  services.launch_at_login = &launch_at_login;
  // Each task is posted to the runtime object's file writer.
  services.file_writes = [&state](std::function<void()> task) { state.file_writer.post(std::move(task)); };
  std::string site(build::site_url);
  while (site.ends_with('/')) site.pop_back();
  services.site_url = site;
  return services;
}

}  // namespace vyk::commands
