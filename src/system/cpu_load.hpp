// CPU load and clock from one shared sampler, with a scheduled clock query
// (on the sources' lane) for systems whose processors report no clock.
// Everything here is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/cpu.hpp"
#include "system/refreshed_value.hpp"

namespace vyk::system {

// Per-processor usage and clock. Created lazily by the first reading, which
// then waits 120 ms between two refreshes.
class CpuSampler {
 public:
  using ReadTicks = std::function<std::vector<platform::CpuTicks>()>;
  // The clocks of the given processors in MHz, in the same order.
  using ReadFrequency = std::function<std::vector<std::uint64_t>(const std::vector<unsigned>& ids)>;

  CpuSampler(ReadTicks read_ticks, ReadFrequency read_frequency, platform::Clock& clock);

  // Mean usage over the processors in percent, summed and divided as 32-bit
  // floats; 0 without processors.
  double usage_pct();

  // Mean clock in MHz (integer mean, low 32 bits); when that is 0, the value
  // of `fallback`, which is called with the sampler lock held.
  std::uint32_t frequency_mhz(const std::function<std::uint32_t()>& fallback);

 private:
  struct Processor {
    platform::CpuTicks last;
    float usage = 0;
  };

  void ensure_created();
  void refresh_usage();

  std::mutex mutex_;
  ReadTicks read_ticks_;
  ReadFrequency read_frequency_;
  platform::Clock& clock_;
  bool created_ = false;
  std::vector<Processor> processors_;
};

// The background clock query's refresh: every 4 s; a first result with a
// value is logged at INFO.
RefreshPlan<std::uint32_t> cpu_clock_refresh(std::function<std::optional<std::uint32_t>()> query);

}  // namespace vyk::system
