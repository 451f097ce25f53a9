/*
 * Reads GPU engine utilization through the abstract PdhApi. read() holds the mutex, opens the
 * query lazily through open(), waits so that collections stay at least kSpacing apart, collects,
 * then fetches the formatted array and grows the buffer on kPdhMoreData. collect_engine_values
 * filters the items, and engine_kind_of_instance names each engine from the end of its instance
 * name. last_collection_ doubles as the open flag: open() sets it together with query_ and
 * counter_, and close() clears all three, so a failed collection leads to a fresh open on the next
 * read.
 */
#include "platform/windows/pdh_engine_counters.hpp"

#include <cmath>

#include "json/utf8.hpp"
#include "log/logging.hpp"

namespace vyk::platform::windows {
namespace {

// Decodes one code unit at a time. A high surrogate must be followed by a low one, and the two
// combine: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone high or low surrogate
// makes the whole name unreadable.
std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    }
    json::append_utf8(out, unit);
  }
  return out;
}

// Rounds up to a multiple of 8: 13 gives (13 + 7) / 8 * 8 = 16, and 16 stays 16.
std::uint32_t rounded_up_to_8(std::uint32_t size) {
  return (size + 7u) / 8u * 8u;
}

}  // namespace

GpuEngineKind engine_kind_of_instance(std::string_view name) {
  static constexpr std::pair<std::string_view, GpuEngineKind> kKinds[] = {
      {"engtype_3D", GpuEngineKind::render},
      {"engtype_Copy", GpuEngineKind::copy},
      {"engtype_VideoDecode", GpuEngineKind::video_decode},
      {"engtype_VideoEncode", GpuEngineKind::video_encode},
      {"engtype_VideoProcessing", GpuEngineKind::video_processing},
      {"engtype_Compute", GpuEngineKind::compute},
  };
  // Suffixes are checked in table order with a case-sensitive ends_with, and the first match wins.
  for (const auto& [suffix, kind] : kKinds) {
    if (name.ends_with(suffix)) return kind;
  }
  return GpuEngineKind::other;
}

std::vector<EngineSample> collect_engine_values(const std::vector<PdhCounterItem>& items) {
  std::vector<EngineSample> samples;
  for (const auto& item : items) {
    // Items with any other per-item status are dropped rather than reported as zero load.
    if (item.status != kPdhCstatusValidData && item.status != kPdhCstatusNewData) continue;
    if (!std::isfinite(item.value)) continue;
    auto name = utf16_to_utf8(item.name);
    if (!name) continue;
    samples.push_back({engine_kind_of_instance(*name), item.value});
  }
  return samples;
}

bool PdhEngineCounters::open() {
  PdhApi::Handle query = 0;
  if (auto status = api_.open_query(&query); status != 0) {
    log::warn(kPdhLogTarget, "PdhOpenQuery failed: 0x{:08x}", status);
    return false;
  }
  PdhApi::Handle counter = 0;
  if (auto status = api_.add_english_counter(query, kGpuEngineCounterPath, &counter); status != 0) {
    log::warn(kPdhLogTarget, "PdhAddEnglishCounter({}) failed: 0x{:08x}", "\\GPU Engine(*)\\Utilization Percentage",
              status);
    api_.close_query(query);
    return false;
  }
  auto status = api_.collect_query_data(query);
  if (status != 0 && status != kPdhNoData) {
    log::warn(kPdhLogTarget, "PdhCollectQueryData (priming) failed: 0x{:08x}", status);
    api_.close_query(query);
    return false;
  }
  log::info(kPdhLogTarget, "GPU engine counters open in-process (PDH)");
  query_ = query;
  counter_ = counter;
  last_collection_ = clock_.now();
  return true;
}

void PdhEngineCounters::close() {
  api_.close_query(query_);
  query_ = 0;
  counter_ = 0;
  last_collection_.reset();
}

EngineSamples PdhEngineCounters::read() {
  std::lock_guard lock(mutex_);
  // A missing last_collection_ means no query is open, so open() runs first. If it fails the read
  // gives nothing, and the next read tries to open again.
  if (!last_collection_ && !open()) return std::nullopt;

  // The lock is held through the sleep, so concurrent readers cannot collect within kSpacing. For
  // example, a read 200 ms after the last collection sleeps 300 ms.
  const auto since = clock_.now() - *last_collection_;
  if (since < kSpacing) clock_.sleep_for(kSpacing - since);

  const auto collected = api_.collect_query_data(query_);
  // The stamp is set before the status is checked, so a no-data collection still counts toward the
  // spacing.
  last_collection_ = clock_.now();
  if (collected == kPdhNoData) return std::vector<EngineSample>{};
  if (collected != 0) {
    log::warn(kPdhLogTarget, "PdhCollectQueryData failed: 0x{:08x}; reopening next time", collected);
    close();
    return std::nullopt;
  }

  auto answer = api_.formatted_counter_array(counter_, 0);
  // The first call passes no buffer and only learns the size. Each retry asks for required_size
  // rounded up to 8, plus 8 bytes. If the array still reports more data after two resized calls,
  // the read gives nothing.
  for (int retry = 0; answer.status == kPdhMoreData; ++retry) {
    if (retry == 2) return std::nullopt;  // still growing: give up quietly
    answer = api_.formatted_counter_array(counter_, rounded_up_to_8(answer.required_size) + 8);
  }
  // No data here means the query holds no instance, so the result is an empty list rather than
  // nothing.
  if (answer.status == kPdhNoData) return std::vector<EngineSample>{};
  if (answer.status != 0) {
    // Only success or "no data" means the counters hold nothing; any other
    // status is no reading, not an idle GPU.
    log::debug(kPdhLogTarget, "PdhGetFormattedCounterArray failed: 0x{:08x}", answer.status);
    return std::nullopt;
  }
  return collect_engine_values(answer.items);
}

}  // namespace vyk::platform::windows
