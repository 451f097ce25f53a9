// The process-wide wiring of the shell commands to the real stores.
#include <string>

#include "build_settings.hpp"
#include "commands/shell_commands.hpp"
#include "config/service_config.hpp"
#include "history/history_store.hpp"
#include "persistence/settings_store.hpp"
#include "persistence/uptime_store.hpp"
#include "system/telemetry.hpp"

namespace vyk::commands {

ShellServices process_shell_services(platform::LaunchAtLogin& launch_at_login) {
  ShellServices services;
  services.rig_id = [] { return config::get_config().rig_id; };
  services.gpu_temperatures = [] {
    std::vector<std::optional<double>> temperatures;
    for (const auto& row : system::read_gpu_telemetry()) temperatures.push_back(row.temperature_c);
    return temperatures;
  };
  services.history_metric_names = [] { return history::history_metric_names(); };
  services.history_daily = [](std::string_view metric, std::uint32_t days) {
    return history::history_daily(metric, days);
  };
  services.uptime_snapshot = [] { return persistence::uptime_snapshot(); };
  services.load_settings = [] { return persistence::load_user_settings(); };
  services.save_settings = [](const records::UserSettings& settings) {
    return persistence::save_user_settings(settings);
  };
  services.load_dashboard_layout = [] { return persistence::load_dashboard_layout(); };
  services.launch_at_login = &launch_at_login;
  std::string site(build::site_url);
  while (site.ends_with('/')) site.pop_back();
  services.site_url = site;
  return services;
}

}  // namespace vyk::commands
