// Session statistics: running count, sum and extremes of GPU temperature,
// GPU load, CPU temperature and CPU usage since the program started.
// Thread-safe: one lock guards the accumulators for the whole of a call.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "records/page_records.hpp"

namespace vyk::system {

struct StatAccumulator {
  std::uint64_t count = 0;
  double sum = 0;
  double largest = 0;
  double smallest = 0;
  bool seen = false;

  // Folds one reading in; a reading that is not finite is left out, so one
  // bad reading cannot turn the averages into NaN for the rest of the run.
  void fold(double value);
};

struct SessionBlocks {
  records::TemperatureStat gpu_temp;
  records::UsageStat gpu_usage;
  records::TemperatureStat cpu_temp;
  records::UsageStat cpu_usage;
};

class SessionStats {
 public:
  // Folds this round's readings and answers the four blocks. A metric with
  // no reading (absent, or not a finite number) answers
  // {-1, 0, 0, 0, 0} and keeps its accumulator as it was.
  SessionBlocks record(std::optional<double> gpu_temp, std::optional<double> gpu_load, std::optional<double> cpu_temp,
                       double cpu_usage);

 private:
  std::mutex mutex_;
  // Stored in this order: GPU temperature, GPU load, CPU usage, CPU
  // temperature.
  StatAccumulator gpu_temp_;
  StatAccumulator gpu_load_;
  StatAccumulator cpu_usage_;
  StatAccumulator cpu_temp_;
};

}  // namespace vyk::system
