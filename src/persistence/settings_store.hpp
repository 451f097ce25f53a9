// The user's start-up preferences (settings.json) with their in-memory cache,
// and the dashboard layout (dashboard-layout.json, read only), both in the
// data folder.
//
// `SettingsStore` and the process-wide functions are thread-safe: one lock
// guards the cache, held only while the cache is looked at or stored, never
// while a file is read or written.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "records/store_records.hpp"
#include "util/result.hpp"

namespace vyk::persistence {

inline constexpr std::string_view kSettingsLogTarget = "vyk_zelt_lib::persistence::settings";
inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kDashboardLayoutFileName = "dashboard-layout.json";

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path folder);

  // The cached settings; the first call reads settings.json, taking both
  // defaults (true, true) when it is missing, unreadable or corrupt. Never
  // writes a file.
  records::UserSettings load();

  // Writes the settings (pretty JSON) to settings.tmp, flushes it and moves it
  // over settings.json, then caches them. On failure returns "no parent dir
  // for {path}", "mkdir {dir}: {err}", "serialize: {err}", "write tmp: {err}"
  // or "rename: {err}", and neither the file nor the cache changes.
  Result<void> save(const records::UserSettings& settings);

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::optional<records::UserSettings> cache_;
};

// The layout in `folder`'s dashboard-layout.json, read afresh; both lists
// empty when the file is missing or not a valid layout.
records::DashboardLayout read_dashboard_layout(const std::filesystem::path& folder);

}  // namespace vyk::persistence
