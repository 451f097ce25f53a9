/*
 * Carries out the shell commands that take more than one service call, plus the pure pieces they
 * use. Every store reaches them through ShellServices. set_launch_on_startup keeps the
 * launch-at-login entry and the saved setting in step. get_thermal_status answers through its
 * reply once the temperatures arrive, and the other bodies answer at once.
 */
#include "commands/shell_commands.hpp"

#include <algorithm>
#include <cmath>

#include "json/utf8.hpp"
#include "log/logging.hpp"

namespace vyk::commands {
namespace {

using bridge::Answer;

// Built on the first call and shared by every care state, each of which gets its own copy.
const std::vector<std::string>& service_inclusions() {
  static const std::vector<std::string> inclusions{"Fresh CPU thermal paste", "Fan bearings oiled",
                                                   "Complete internal dust-out", "Bloatware removal + Windows tune-up",
                                                   "Thermal + performance report"};
  return inclusions;
}

Result<void> switch_launch_at_login(platform::LaunchAtLogin& component, bool enabled) {
  return enabled ? component.enable() : component.disable();
}

}  // namespace

Answer history_daily(const ShellServices& services, std::uint32_t days) {
  // Days above 365 are clamped, so 1000 asks each metric for 365; 0 passes through as 0.
  const std::uint32_t n = std::min(days, kHistoryDayCap);
  json::Writer w;
  w.begin_object();
  // One key per metric name, each holding that metric's day samples as a JSON list.
  for (const std::string& name : services.history_metric_names()) {
    w.key(name);
    json::JsonType<std::vector<records::DaySample>>::write(w, services.history_daily(name, n));
  }
  w.end_object();
  return Answer::resolve_json(w.take());
}

// The entry and the setting change together: when the setting cannot be
// saved, the entry is put back in line with the setting still stored.
Answer set_launch_on_startup(const ShellServices& services, bool enabled) {
  auto& component = *services.launch_at_login;
  // The entry is switched first; when that fails, nothing is saved and the setting stays as it
  // was.
  if (auto changed = switch_launch_at_login(component, enabled); !changed)
    return Answer::reject(changed.error().message());
  records::UserSettings settings = services.load_settings();
  const bool stored = settings.launch_on_startup;
  settings.launch_on_startup = enabled;
  if (auto saved = services.save_settings(settings); !saved) {
    // When the stored value already equals the wanted one, the entry matches it and needs no undo;
    // a failed undo is only logged, and the answer is still the save error.
    if (stored != enabled) {
      if (auto back = switch_launch_at_login(component, stored); !back) {
        log::warn(kShellCommandsLogTarget, "launch at login could not be put back to {}: {}", stored,
                  back.error().message());
      }
    }
    return Answer::reject(saved.error().message());
  }
  log::info(kShellCommandsLogTarget, "launch at login set to {}", enabled);
  return Answer::null();
}

records::ThermalStatus thermal_status(const std::vector<std::optional<double>>& temperatures) {
  std::optional<double> hottest;
  for (const auto& reading : temperatures) {
    if (!reading) continue;
    // Empty readings are skipped, and a NaN held as the hottest gives way to the next reading:
    // {nullopt, 70, 85} gives 85.
    if (!hottest || std::isnan(*hottest) || *reading > *hottest) hottest = *reading;
  }
  records::ThermalStatus status;
  status.available = hottest.has_value();
  status.hottest_c = hottest;
  status.throttle_c = records::kThrottleCelsius;
  // With no reading at all, the status is unavailable and never throttling.
  status.throttling = hottest.has_value() && *hottest >= records::kThrottleCelsius;
  return status;
}

records::CareServiceState care_service_state(const records::UptimeState& uptime, std::string_view site_url) {
  const std::uint64_t seconds = uptime.seconds_since_last_service;
  const std::uint64_t hours = seconds / 3600;
  records::CareServiceState state;
  state.hours_since_last_service = hours;
  state.threshold_hours = kServiceThresholdHours;
  // Hours are whole and rounded down, and past 5000 hours the countdown stays at 0 instead of
  // wrapping. Example: 9,000,000 s gives 2500 h, 2500 h left and percent 50 (180,000 s per
  // percent, so 100 at 5000 h), not due.
  state.hours_until_service = hours <= kServiceThresholdHours ? kServiceThresholdHours - hours : 0;
  state.percent = std::min(seconds / kSecondsPerPercent, kPercentCap);
  state.service_due = seconds >= kServiceThresholdSeconds;
  state.last_service_at = uptime.last_service_at;
  state.services_completed = uptime.services_completed;
  state.service_inclusions = service_inclusions();
  state.subscription_price_eur = kCareSubscriptionPriceEur;
  state.booking_url = std::string(site_url) + "/care/book";
  state.subscribe_url = std::string(site_url) + "/care";
  return state;
}

std::string cut_frontend_detail(std::string_view detail) {
  if (detail.size() <= kFrontendDetailLimit) return std::string(detail);
  std::size_t cut = kFrontendDetailLimit;
  // Step back over continuation bytes so the cut falls before a character.
  while (cut > 0 && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80) --cut;
  return std::string(detail.substr(0, cut)) + std::string(kTruncationMarker);
}

void get_thermal_status(const ShellServices& services, bridge::Reply reply) {
  // The reply moves into the callback, which may run before this returns or later on another
  // thread.
  services.gpu_temperatures([reply = std::move(reply)](const ShellServices::Temperatures& temperatures) {
    reply(Answer::resolve(thermal_status(temperatures)));
  });
}

Answer update_user_settings(const ShellServices& services, const records::UserSettings& settings) {
  if (auto saved = services.save_settings(settings); !saved) return Answer::reject(saved.error().message());
  log::info(kShellCommandsLogTarget, "settings updated");
  // Answers the settings as given, and only once the save has succeeded.
  return Answer::resolve(settings);
}

Answer report_frontend_error(std::string_view message, std::string_view detail) {
  // Only the detail is cut; the message is logged whole.
  log::error(kShellCommandsLogTarget, "FRONTEND: {}\n{}", message, cut_frontend_detail(detail));
  return Answer::null();
}

}  // namespace vyk::commands
