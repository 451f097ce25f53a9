// The news feed records (read from the service and passed on to the page
// unchanged) and the heartbeat body sent to the service once a minute.
// C++ members are the snake_case of the JSON keys (`sourceLabel` is
// `source_label`).
//
// Readers take the whole reply text and give the record or the reader's
// error text; one unreadable item fails the whole feed. Writers cannot fail.
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.hpp"
#include "records/page_records.hpp"

namespace vyk::records {

struct NewsItem {
  std::string id;
  std::string title;
  std::string body;
  std::string source;
  std::string source_label;
  std::string source_icon;
  std::optional<std::string> external_url;
  std::optional<std::string> version;
  std::string published_at;
};

struct NewsFeedResponse {
  std::vector<NewsItem> items;
};

// The heartbeat body: thirty keys, every one always written.
struct HeartbeatPayload {
  std::string rig_id;
  std::optional<std::string> user_id;
  std::string hostname;
  std::string gpu_model;
  GpuVendor gpu_vendor = GpuVendor::unknown;  // written as the vendor's word
  std::uint32_t vram_mb = 0;
  std::string app_version;
  std::optional<double> gpu_temp_c;
  std::optional<double> cpu_temp_c;
  std::optional<double> gpu_util_pct;
  std::optional<double> cpu_util_pct;
  std::optional<double> ram_used_pct;
  std::optional<std::uint32_t> gpu_clock_mhz;
  std::optional<bool> is_throttled;
  bool care_subscribed = false;
  std::uint64_t hours_since_last_service = 0;
  std::uint64_t session_seconds = 0;
  std::optional<double> ui_fps;
  std::string phase;
  std::string gate;
  bool miner_running = false;
  bool miner_dry_run = false;
  bool mining_enabled = false;
  bool cpu_mining_enabled = false;
  bool is_afk = false;
  std::uint64_t session_mining_seconds = 0;
  std::uint64_t session_job_seconds = 0;
  std::uint32_t session_jobs_completed = 0;
  double session_gross_eur = 0;
  double session_sats = 0;
};

}  // namespace vyk::records

namespace vyk::json {

template <>
struct RecordTraits<records::NewsItem> {
  using R = records::NewsItem;
  static constexpr std::string_view name = "NewsItem";
  static inline const auto fields = std::make_tuple(
      field("id", &R::id), field("title", &R::title), field("body", &R::body), field("source", &R::source),
      field("sourceLabel", &R::source_label), field("sourceIcon", &R::source_icon),
      field("externalUrl", &R::external_url), field("version", &R::version), field("publishedAt", &R::published_at));
};

template <>
struct RecordTraits<records::NewsFeedResponse> {
  using R = records::NewsFeedResponse;
  static constexpr std::string_view name = "NewsFeedResponse";
  static inline const auto fields = std::make_tuple(field("items", &R::items));
};

template <>
struct RecordTraits<records::HeartbeatPayload> {
  using R = records::HeartbeatPayload;
  static constexpr std::string_view name = "HeartbeatPayload";
  static inline const auto fields = std::make_tuple(
      field("rig_id", &R::rig_id), field("user_id", &R::user_id), field("hostname", &R::hostname),
      field("gpu_model", &R::gpu_model), field("gpu_vendor", &R::gpu_vendor), field("vram_mb", &R::vram_mb),
      field("app_version", &R::app_version), field("gpu_temp_c", &R::gpu_temp_c), field("cpu_temp_c", &R::cpu_temp_c),
      field("gpu_util_pct", &R::gpu_util_pct), field("cpu_util_pct", &R::cpu_util_pct),
      field("ram_used_pct", &R::ram_used_pct), field("gpu_clock_mhz", &R::gpu_clock_mhz),
      field("is_throttled", &R::is_throttled), field("care_subscribed", &R::care_subscribed),
      field("hours_since_last_service", &R::hours_since_last_service), field("session_seconds", &R::session_seconds),
      field("ui_fps", &R::ui_fps), field("phase", &R::phase), field("gate", &R::gate),
      field("miner_running", &R::miner_running), field("miner_dry_run", &R::miner_dry_run),
      field("mining_enabled", &R::mining_enabled), field("cpu_mining_enabled", &R::cpu_mining_enabled),
      field("is_afk", &R::is_afk), field("session_mining_seconds", &R::session_mining_seconds),
      field("session_job_seconds", &R::session_job_seconds),
      field("session_jobs_completed", &R::session_jobs_completed), field("session_gross_eur", &R::session_gross_eur),
      field("session_sats", &R::session_sats));
};

}  // namespace vyk::json
