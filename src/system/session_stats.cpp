/*
 * Keeps, for each of four metrics, a running count, sum, largest and smallest reading, and turns
 * each round of readings into four stat records. record holds the lock for the whole round and
 * passes each reading with its metric's accumulator to fold_and_describe. That function folds the
 * reading in and builds a Block, which temperature or usage converts to the matching record. A
 * metric whose reading is absent or not finite gets the default Block and leaves its accumulator
 * unchanged.
 */
#include "system/session_stats.hpp"

#include <cmath>

namespace vyk::system {
namespace {

struct Block {
  // A current of -1 marks a metric with no reading this round; the other fields of that Block stay
  // 0.
  double current = -1.0;
  double average = 0;
  double high = 0;
  double low = 0;
};

// Folds a reading when there is a usable one and describes the metric.
Block fold_and_describe(StatAccumulator& accumulator, std::optional<double> reading) {
  if (!reading || !std::isfinite(*reading)) return {};
  accumulator.fold(*reading);
  // This is the mean of every finite reading folded so far. For example, readings of 50 and then
  // 70 give a sum of 120 over a count of 2, an average of 60, a high of 70 and a low of 50.
  const double average = accumulator.count == 0 ? 0.0 : accumulator.sum / static_cast<double>(accumulator.count);
  return {*reading, average, accumulator.largest, accumulator.smallest};
}

records::TemperatureStat temperature(const Block& block) {
  return {block.current, block.average, block.average, block.high, block.low};
}

records::UsageStat usage(const Block& block) {
  return {block.current, block.average, block.average, block.high, block.low};
}

}  // namespace

void StatAccumulator::fold(double value) {
  if (!std::isfinite(value)) return;
  ++count;
  sum += value;
  // The first reading sets both extremes, so the zero defaults of largest and smallest never count
  // as a high or a low.
  if (!seen) {
    largest = smallest = value;
    seen = true;
    return;
  }
  if (value > largest) largest = value;
  if (value < smallest) smallest = value;
}

SessionBlocks SessionStats::record(std::optional<double> gpu_temp, std::optional<double> gpu_load,
                                   std::optional<double> cpu_temp, double cpu_usage) {
  std::lock_guard lock(mutex_);
  const Block gpu_temp_block = fold_and_describe(gpu_temp_, gpu_temp);
  const Block gpu_load_block = fold_and_describe(gpu_load_, gpu_load);
  const Block cpu_usage_block = fold_and_describe(cpu_usage_, cpu_usage);
  const Block cpu_temp_block = fold_and_describe(cpu_temp_, cpu_temp);
  return {temperature(gpu_temp_block), usage(gpu_load_block), temperature(cpu_temp_block), usage(cpu_usage_block)};
}

}  // namespace vyk::system
