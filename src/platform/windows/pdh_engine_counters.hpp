// GPU engine load per process and engine (log target
// "vyk_zelt_lib::system::pdh_gpu").
//
// On Windows this is the performance counter "\GPU Engine(*)\Utilization
// Percentage" read through PDH: one query kept open for the life of the
// process, reopened after a failed collection, never collected twice within
// 500 ms. `PdhEngineCounters` is that state machine over a thin `PdhApi`, so
// it is built and tested everywhere. Each instance's engine kind is read
// from the end of its name ("..._engtype_3D" is the render engine).
//
// A result is an optional list: nullopt when nothing could be read, an empty
// list when the counters were read and held no instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/gpu_sources.hpp"

namespace vyk::platform::windows {

inline constexpr std::string_view kPdhLogTarget = "vyk_zelt_lib::system::pdh_gpu";

inline constexpr std::uint32_t kPdhMoreData = 0x800007D2;
inline constexpr std::uint32_t kPdhNoData = 0x800007D5;
inline constexpr std::uint32_t kPdhCstatusValidData = 0;
inline constexpr std::uint32_t kPdhCstatusNewData = 1;
inline constexpr std::u16string_view kGpuEngineCounterPath = u"\\GPU Engine(*)\\Utilization Percentage";

// One item of the formatted counter array.
struct PdhCounterItem {
  std::u16string name;  // the instance name's UTF-16 code units, up to its terminator
  std::uint32_t status = 0;
  double value = 0;
};

// The engine kind an instance name ends in: "engtype_3D" (exactly, case
// included) is render; "engtype_Copy", "engtype_VideoDecode",
// "engtype_VideoEncode", "engtype_VideoProcessing", "engtype_Compute" the
// others; anything else is other. Pure.
GpuEngineKind engine_kind_of_instance(std::string_view name);

// The items worth keeping, in order: valid or new data, a name that is valid
// UTF-16, a finite value. Pure.
std::vector<EngineSample> collect_engine_values(const std::vector<PdhCounterItem>& items);

// The few PDH calls used, each answering its status (0 for success).
class PdhApi {
 public:
  using Handle = std::uintptr_t;

  struct FormattedArray {
    std::uint32_t status = 0;
    std::uint32_t required_size = 0;    // bytes, with kPdhMoreData
    std::vector<PdhCounterItem> items;  // with status 0
  };

  virtual ~PdhApi() = default;
  virtual std::uint32_t open_query(Handle* query) = 0;
  virtual std::uint32_t add_english_counter(Handle query, std::u16string_view path, Handle* counter) = 0;
  virtual std::uint32_t collect_query_data(Handle query) = 0;
  // PdhGetFormattedCounterArrayW as doubles with a buffer of `buffer_size`
  // bytes (none when 0).
  virtual FormattedArray formatted_counter_array(Handle counter, std::uint32_t buffer_size) = 0;
  virtual void close_query(Handle query) = 0;
};

// The open query and its collection spacing. Thread-safe: one read at a
// time, the wait included.
class PdhEngineCounters {
 public:
  static constexpr std::chrono::milliseconds kSpacing{500};

  PdhEngineCounters(PdhApi& api, Clock& clock) : api_(api), clock_(clock) {}

  EngineSamples read();

 private:
  bool open();
  void close();

  PdhApi& api_;
  Clock& clock_;
  std::mutex mutex_;
  PdhApi::Handle query_ = 0;
  PdhApi::Handle counter_ = 0;
  std::optional<Clock::Instant> last_collection_;  // set while a query is open
};

}  // namespace vyk::platform::windows
