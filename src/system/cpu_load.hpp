// CPU load and clock from one shared sampler, with a background clock query
// (its daemon thread named by the platform) for systems whose processors
// report no clock.
// Everything here is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/cpu.hpp"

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

// The latest result of the background clock query.
class ClockCache {
 public:
  std::optional<std::uint32_t> get() const;
  void set(std::optional<std::uint32_t> value);

 private:
  mutable std::mutex mutex_;
  std::optional<std::uint32_t> value_;
};

// The background clock loop: prime (stored only on a value), then every 4 s
// query and store, an absent result included.
class CpuFreqDaemon {
 public:
  using Query = std::function<std::optional<std::uint32_t>()>;

  CpuFreqDaemon(ClockCache& cache, Query query, platform::Clock& clock);

  void prime();
  void step();
  [[noreturn]] void run();

 private:
  ClockCache& cache_;
  Query query_;
  platform::Clock& clock_;
};

}  // namespace vyk::system
