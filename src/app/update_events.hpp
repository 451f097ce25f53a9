// The update check's figures and the payloads of its four page events,
// "update-found", "update-progress", "update-installing" and
// "update-failed", and the rule that picks the period between checks.
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyk::app {

inline constexpr std::string_view kUpdateFound = "update-found";
inline constexpr std::string_view kUpdateProgress = "update-progress";
inline constexpr std::string_view kUpdateInstalling = "update-installing";
inline constexpr std::string_view kUpdateFailed = "update-failed";

// The period between checks in seconds from VYK_UPDATE_INTERVAL_SECS (nullopt
// when unset): an unsigned 64-bit decimal with an optional leading "+" that
// is 30 or more; anything else gives 120.
std::uint64_t update_period_secs(const std::optional<std::string>& value);

// {"fromVersion":..,"version":..}
std::string found_payload(std::string_view from_version, std::string_view version);
// {"downloaded":..,"percent":..,"total":..}; percent = min(downloaded × 100,
// 2^64 − 1) / (total, or 1 when total is 0), rounded down.
std::string progress_payload(std::uint64_t downloaded, std::uint64_t total);
// {"error":..}
std::string failed_payload(std::string_view error);

// The running byte count of one download. Not thread-safe.
class DownloadProgress {
 public:
  // Adds one received piece; the "update-progress" payload when the download
  // announced its total size, else nullopt.
  std::optional<std::string> add(std::uint64_t piece, std::optional<std::uint64_t> total);
  std::uint64_t downloaded() const { return downloaded_; }

 private:
  std::uint64_t downloaded_ = 0;
};

}  // namespace vyk::app
