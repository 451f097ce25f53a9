/*
 * Turns cumulative interface byte counters into throughput. sum_interface_counters totals the
 * counted interfaces, and compute_rates divides the growth between two timed totals by the seconds
 * between them. NetworkSampler keeps the previous totals under its mutex, so each sample()
 * measures since the call before it.
 */
#include "system/network.hpp"

#include "text/ascii_case.hpp"

namespace vyk::system {

CounterTotals sum_interface_counters(const std::vector<platform::InterfaceCounters>& interfaces) {
  CounterTotals totals;
  for (const auto& interface : interfaces) {
    const std::string name = text::ascii_lower(interface.name);
    // The name is lowercased first, so "Loopback" or "PSEUDO" in any case is skipped too.
    if (name == "lo" || name.find("loopback") != std::string::npos || name.find("pseudo") != std::string::npos) {
      continue;
    }
    totals.received += interface.received_bytes;
    totals.transmitted += interface.transmitted_bytes;
  }
  return totals;
}

std::pair<double, double> compute_rates(const std::optional<CounterSample>& before, const CounterSample& now) {
  if (!before) return {0.0, 0.0};
  const double elapsed = std::chrono::duration<double>(now.at - before->at).count();
  // The negated test also rejects a NaN elapsed time; a total that fell would wrap in the unsigned
  // subtraction below.
  if (!(elapsed > 0) || now.totals.received < before->totals.received ||
      now.totals.transmitted < before->totals.transmitted) {
    return {0.0, 0.0};
  }
  // Bytes per second times 8 over 1000: 250000 bytes sent in 2 s is 125000 B/s, which gives 1000
  // kbit/s.
  const auto up = static_cast<double>(now.totals.transmitted - before->totals.transmitted) / elapsed * 8 / 1000;
  const auto down = static_cast<double>(now.totals.received - before->totals.received) / elapsed * 8 / 1000;
  return {up, down};
}

NetworkSampler::NetworkSampler(ReadCounters read_counters, const CachedValue<std::uint32_t>& ping,
                               platform::Clock& clock)
    : read_counters_(std::move(read_counters)), ping_(ping), clock_(clock) {}

NetSample NetworkSampler::sample() {
  const CounterSample now{sum_interface_counters(read_counters_()), clock_.now()};
  NetSample result;
  {
    std::lock_guard lock(mutex_);
    std::tie(result.up_kbps, result.down_kbps) = compute_rates(previous_, now);
    // The baseline moves even when the rates came out 0, so the next call measures from this
    // sample.
    previous_ = now;
  }
  result.ping_ms = ping_.get();
  return result;
}

}  // namespace vyk::system
