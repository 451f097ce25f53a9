#include "persistence/settings_store.hpp"

#include <utility>

#include "json/record.hpp"
#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "platform/atomic_file.hpp"

namespace vyk::persistence {
namespace {

namespace fs = std::filesystem;

// Both preferences on: what a first run, or an unusable file, gives.
records::UserSettings default_settings() {
  records::UserSettings settings;
  settings.launch_on_startup = true;
  settings.start_minimised = true;
  return settings;
}

records::UserSettings read_settings_file(const fs::path& path) {
  platform::ReadResult file = platform::read_file(path);
  if (file.status == platform::ReadResult::Status::missing) {
    log::info(kSettingsLogTarget, "settings.json missing — first run, using defaults");
    return default_settings();
  }
  // A file that is there but cannot be used is not a first run.
  if (!file.ok()) {
    log::warn(kSettingsLogTarget, "settings.json corrupt ({}); using defaults", file.error);
    return default_settings();
  }
  if (!json::is_valid_utf8(file.content)) {
    log::warn(kSettingsLogTarget, "settings.json corrupt (not valid UTF-8); using defaults");
    return default_settings();
  }
  auto read = json::from_json<records::UserSettings>(file.content);
  if (!read) {
    log::warn(kSettingsLogTarget, "settings.json corrupt ({}); using defaults", read.error().message());
    return default_settings();
  }
  log::debug(kSettingsLogTarget, "settings loaded from {}", path.string());
  return *read;
}

}  // namespace

SettingsStore::SettingsStore(fs::path folder) : folder_(std::move(folder)) {}

records::UserSettings SettingsStore::load() {
  {
    std::lock_guard lock(mutex_);
    if (cache_) return *cache_;
  }
  records::UserSettings settings = read_settings_file(folder_ / kSettingsFileName);
  std::lock_guard lock(mutex_);
  cache_ = settings;
  return settings;
}

Result<void> SettingsStore::save(const records::UserSettings& settings) {
  // Writing JSON into memory cannot fail, so "serialize: {err}" never arises.
  if (auto written = platform::write_stored_file(folder_ / kSettingsFileName, json::to_pretty(settings)); !written) {
    return Error(written.error().text());
  }
  std::lock_guard lock(mutex_);
  cache_ = settings;
  return {};
}

records::DashboardLayout read_dashboard_layout(const fs::path& folder) {
  const fs::path path = folder / kDashboardLayoutFileName;
  platform::ReadResult file = platform::read_file(path);
  if (file.status == platform::ReadResult::Status::failed) {
    // Not a file it could read at all (a FIFO, a link, too large): say so.
    log::warn(kSettingsLogTarget, "{} cannot be read ({}); using the default layout", path.string(), file.error);
    return {};
  }
  if (!file.ok() || !json::is_valid_utf8(file.content)) return {};
  auto read = json::from_json<records::DashboardLayout>(file.content);
  return read.value_or(records::DashboardLayout{});
}

}  // namespace vyk::persistence
