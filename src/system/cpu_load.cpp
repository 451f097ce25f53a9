/*
 * Computes per-processor CPU usage from the deltas of busy and total tick counters between reads,
 * and averages the processors' clocks. Both public readings take the sampler mutex and create the
 * sampler first. Creation reads ticks twice, 120 ms apart, so the first usage already has a delta.
 * usage_pct then refreshes again, while frequency_mhz reuses the stored processor ids.
 */
#include "system/cpu_load.hpp"

#include <algorithm>
#include <cmath>

#include "log/logging.hpp"
#include "platform/source_names.hpp"
#include "system/cpu_temp.hpp"

namespace vyk::system {

using namespace std::chrono_literals;

CpuSampler::CpuSampler(ReadTicks read_ticks, ReadFrequency read_frequency, platform::Clock& clock)
    : read_ticks_(std::move(read_ticks)), read_frequency_(std::move(read_frequency)), clock_(clock) {}

void CpuSampler::ensure_created() {
  if (created_) return;
  refresh_usage();
  // Without this gap the second read could land in the same tick and leave every usage at 0.
  clock_.sleep_for(120ms);
  refresh_usage();
  created_ = true;
}

void CpuSampler::refresh_usage() {
  auto ticks = read_ticks_();
  // A failed read keeps the processors and their last usage.
  if (ticks.empty()) return;
  std::vector<Processor> next;
  next.reserve(ticks.size());
  for (const auto& now : ticks) {
    Processor processor{now, 0};
    // Processors are matched by id: one not seen before starts at 0, and one absent from this read
    // is dropped.
    for (const auto& before : processors_) {
      if (before.last.id != now.id) continue;
      processor.usage = before.usage;
      // Two reads within one tick (or a counter reset) keep the previous
      // value instead of dividing by zero.
      if (now.total > before.last.total && now.busy >= before.last.busy) {
        const auto busy = static_cast<double>(now.busy - before.last.busy);
        const auto total = static_cast<double>(now.total - before.last.total);
        // Example: busy going from 30 to 45 and total from 100 to 150 gives 15 / 50 * 100 = 30%.
        // The min caps the result at 100.
        processor.usage = static_cast<float>(std::min(100.0, busy / total * 100.0));
      }
      break;
    }
    next.push_back(processor);
  }
  processors_ = std::move(next);
}

double CpuSampler::usage_pct() {
  std::lock_guard lock(mutex_);
  ensure_created();
  refresh_usage();
  if (processors_.empty()) return 0.0;
  float sum = 0;
  for (const auto& processor : processors_) sum += processor.usage;
  return static_cast<double>(sum / static_cast<float>(processors_.size()));
}

std::uint32_t CpuSampler::frequency_mhz(const std::function<std::uint32_t()>& fallback) {
  std::lock_guard lock(mutex_);
  ensure_created();
  if (!processors_.empty()) {
    std::vector<unsigned> ids;
    ids.reserve(processors_.size());
    for (const auto& processor : processors_) ids.push_back(processor.last.id);
    std::uint64_t sum = 0;
    for (std::uint64_t mhz : read_frequency_(ids)) sum += mhz;
    // The sum is divided by the processor count, not by the number of clocks returned. For
    // example, 3000 and 3100 MHz over two processors give 3050.
    const auto mean = static_cast<std::uint32_t>(sum / processors_.size());
    if (mean != 0) return mean;
  }
  return fallback();
}

RefreshPlan<std::uint32_t> cpu_clock_refresh(std::function<std::optional<std::uint32_t>()> query) {
  // The interval ignores the miss count and is always 4 s. The callback logs only a result that
  // holds a value.
  return {std::move(query), [](unsigned) { return std::chrono::milliseconds(4s); },
          [](const std::optional<std::uint32_t>& mhz) {
            if (!mhz) return;
            log::info(kInfoLogTarget, "cpu_freq_mhz: {} daemon primed at {} MHz",
                      platform::kSourceNames.cpu_clock_query, *mhz);
          }};
}

}  // namespace vyk::system
