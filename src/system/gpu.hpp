// Which graphics adapter the rig has: model, driver version, memory size and
// vendor (log target "vyk_zelt_lib::system::gpu").
//
// The adapter is found through two queries (`GpuAdapterQueries`): the first
// answers one line "Name|AdapterRAM|DriverVersion|PNPDeviceID", the second,
// given the model, may answer a more exact memory size in bytes. The line
// parser, the vendor table and the PowerShell script texts here are pure code
// shared by every platform.
//
// A successful detection is kept for the life of the process; a failed one
// is repeated at most once every 120 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "records/page_records.hpp"

namespace vyk::system {

inline constexpr std::string_view kGpuLogTarget = "vyk_zelt_lib::system::gpu";

// The record answered whenever detection fails.
records::GpuInfo failed_gpu_info();

// --- Pure code (thread-safe) ---

// The first query: the WMI script, begins and ends with a line feed.
std::string_view wmi_adapter_script();
// The whole command line of the first query (program first).
std::vector<std::string> wmi_adapter_command();

// Doubles every character that PowerShell takes for a single quote inside a
// single-quoted string: "'" and U+2018 to U+201B.
std::string escape_powershell_single_quoted(std::string_view text);
// The second query's script (the registry's adapter memory size for `model`)
// and its whole command line.
std::string registry_memory_script(std::string_view model);
std::vector<std::string> registry_memory_command(std::string_view model);

records::GpuVendor classify_gpu_vendor(std::string_view model, std::string_view pnp_device_id);

struct ParsedAdapterLine {
  records::GpuInfo info;
  std::string pnp_device_id;
};
// Reads the first query's output (already valid UTF-8).
ParsedAdapterLine parse_adapter_line(std::string_view output);

// The second query's output as a size in MiB, when it is readable and lies
// in 1..1,048,575 MiB.
std::optional<std::uint32_t> parse_registry_memory_mb(std::string_view output);

// True for an attempt that found nothing: vendor unknown and model empty or
// "(detection failed)".
bool is_failed_detection(const records::GpuInfo& info);

// --- Queries and the detector ---

// The two queries of a detection attempt. Called with the detector's lock
// held, one call at a time.
class GpuAdapterQueries {
 public:
  virtual ~GpuAdapterQueries() = default;
  // The first query's output as valid UTF-8, or nullopt when the query could
  // not be run or reported failure.
  virtual std::optional<std::string> adapter_line() = 0;
  // The second query's output for `model` as valid UTF-8, or nullopt when it
  // could not be run.
  virtual std::optional<std::string> adapter_memory(std::string_view model) = 0;
};

// Detection with its stored record and back-off. Thread-safe.
class GpuDetector {
 public:
  static constexpr std::chrono::seconds kRetryAfter{120};

  GpuDetector(GpuAdapterQueries& queries, platform::Clock& clock) : queries_(queries), clock_(clock) {}

  // Never fails; may block while the queries run.
  records::GpuInfo detect();

 private:
  records::GpuInfo attempt();

  GpuAdapterQueries& queries_;
  platform::Clock& clock_;
  std::atomic<const records::GpuInfo*> detected_{nullptr};
  std::unique_ptr<const records::GpuInfo> detected_storage_;
  std::mutex mutex_;
  std::optional<platform::Clock::Instant> failed_at_;
};

// The rig's adapter, through this platform's queries and the system clock.
// Thread-safe; never fails.
records::GpuInfo detect_gpu();

}  // namespace vyk::system
