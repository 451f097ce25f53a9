/*
 * Builds the JSON payloads of the update page events with json::Writer and turns the period
 * setting into seconds. DownloadProgress keeps one download's running byte count across pieces
 * and, for each piece, hands that count to progress_payload.
 */
#include "app/update_events.hpp"

#include <charconv>
#include <limits>

#include "json/writer.hpp"

namespace vyk::app {

std::uint64_t update_period_secs(const std::optional<std::string>& value) {
  constexpr std::uint64_t kDefault = 120;
  if (!value) return kDefault;
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  // Only digits may follow the optional "+". For example, "-5", " 60", "1e3" and a lone "+" all
  // give 120.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return kDefault;
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars reports overflow as an error, so a value beyond 2^64 − 1 also falls back to 120.
  if (error != std::errc() || end != text.data() + text.size()) return kDefault;
  // "29" and "0" give 120, while "+45" gives 45.
  return seconds >= 30 ? seconds : kDefault;
}

std::string found_payload(std::string_view from_version, std::string_view version) {
  json::Writer w;
  w.begin_object();
  w.key("fromVersion");
  w.string(from_version);
  w.key("version");
  w.string(version);
  w.end_object();
  return w.take();
}

std::string progress_payload(std::uint64_t downloaded, std::uint64_t total) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The multiplication saturates instead of wrapping. For example, downloaded 50 and total 200
  // give 5000 / 200 = 25.
  const std::uint64_t scaled = downloaded > kMax / 100 ? kMax : downloaded * 100;
  // When the total is 0 the divisor is 1, so percent becomes downloaded × 100 and can go past 100.
  const std::uint64_t percent = scaled / (total == 0 ? 1 : total);
  json::Writer w;
  w.begin_object();
  w.key("downloaded");
  w.unsigned_integer(downloaded);
  w.key("percent");
  w.unsigned_integer(percent);
  w.key("total");
  w.unsigned_integer(total);
  w.end_object();
  return w.take();
}

std::string failed_payload(std::string_view error) {
  json::Writer w;
  w.begin_object();
  w.key("error");
  w.string(error);
  w.end_object();
  return w.take();
}

std::optional<std::string> DownloadProgress::add(std::uint64_t piece, std::optional<std::uint64_t> total) {
  // Every piece is counted, even one without a total, so a later payload's figure includes it.
  downloaded_ += piece;
  if (!total) return std::nullopt;
  return progress_payload(downloaded_, *total);
}

}  // namespace vyk::app
