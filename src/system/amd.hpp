// AMD adapters' temperatures, load, fan, power and clocks (log target
// "vyk_zelt_lib::system::amd").
//
// The platform's source gives them (amdgpu's sysfs and hwmon files on
// Linux, AMD's display library on Windows), each as the same `AmdGpu` with
// the same plausible ranges. A failing read gives an empty list; only the
// first read's failure is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu_sources.hpp"

namespace vyk::system {

inline constexpr std::string_view kAmdLogTarget = "vyk_zelt_lib::system::amd";

using platform::amd_gpu_from_readings;
using platform::AmdGpu;
using platform::AmdRawReadings;
using platform::AmdReadResult;

// --- The reader ---

// Runs a source and keeps the availability mark that decides whether a
// failure is logged. Thread-safe; two reads may run their sources at once.
class AmdReader {
 public:
  enum class Availability { undecided, available, unavailable };

  explicit AmdReader(std::function<AmdReadResult()> source) : source_(std::move(source)) {}

  std::vector<AmdGpu> read();
  Availability availability() const;

 private:
  std::function<AmdReadResult()> source_;
  mutable std::mutex mutex_;
  Availability availability_ = Availability::undecided;
};

}  // namespace vyk::system
