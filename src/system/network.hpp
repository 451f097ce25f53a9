// Network throughput of the rig and the latest ping time, as one sample.
// Everything here is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/network.hpp"
#include "system/ping.hpp"

namespace vyk::system {

struct NetSample {
  std::optional<std::uint32_t> ping_ms;
  double up_kbps = 0;
  double down_kbps = 0;
};

// Received and transmitted bytes summed over the counted interfaces: not
// "lo", nothing containing "loopback" or "pseudo" (ASCII case-insensitive).
// Pure.
struct CounterTotals {
  std::uint64_t received = 0;
  std::uint64_t transmitted = 0;
};
CounterTotals sum_interface_counters(const std::vector<platform::InterfaceCounters>& interfaces);

struct CounterSample {
  CounterTotals totals;
  platform::Clock::Instant at;
};

// (up, down) in kbit/s between two samples; 0 for a first sample, no elapsed
// time, or a total that went down. Pure.
std::pair<double, double> compute_rates(const std::optional<CounterSample>& before, const CounterSample& now);

// Rates since the previous call plus the ping cache's value.
class NetworkSampler {
 public:
  using ReadCounters = std::function<std::vector<platform::InterfaceCounters>()>;

  NetworkSampler(ReadCounters read_counters, const CachedValue<std::uint32_t>& ping, platform::Clock& clock);

  NetSample sample();

 private:
  ReadCounters read_counters_;
  const CachedValue<std::uint32_t>& ping_;
  platform::Clock& clock_;
  std::mutex mutex_;
  std::optional<CounterSample> previous_;
};

}  // namespace vyk::system
