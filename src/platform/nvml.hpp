// NVIDIA's management library, loaded at run time and initialised. The
// entry points are the same on every platform; only the file name differs
// (`nvml_library_file_name`).
//
// Every reading answers nullopt when its call fails or the library lacks the
// entry point. A loaded `Nvml` is thread-safe (the library is); it stays
// loaded until the object is destroyed (the process keeps its one for good).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/library.hpp"

namespace vyk::platform {

// "libnvidia-ml.so.1" on Linux.
const char* nvml_library_file_name();

struct NvmlMemory {
  std::uint64_t total_bytes = 0;
  std::uint64_t used_bytes = 0;
};

class Nvml {
 public:
  using Device = void*;  // the library's opaque device handle

  // Loads the library and calls nvmlInit_v2. Answers the description of the
  // failure otherwise.
  static Result<std::unique_ptr<Nvml>> load(const std::string& file_name);

  std::optional<unsigned> device_count() const;
  std::optional<Device> device_by_index(unsigned index) const;
  // `pci_bus_id` as in "0000:01:00.0".
  std::optional<Device> device_by_pci_bus_id(const std::string& pci_bus_id) const;

  std::optional<NvmlMemory> memory(Device device) const;
  std::optional<std::string> name(Device device) const;
  std::optional<unsigned> gpu_temperature_c(Device device) const;
  std::optional<unsigned> gpu_utilization_pct(Device device) const;
  std::optional<unsigned> power_mw(Device device) const;
  std::optional<unsigned> fan_speed_pct(Device device, unsigned fan) const;
  // Clock type 0 is graphics, 2 memory.
  std::optional<unsigned> clock_mhz(Device device, unsigned clock_type) const;

  struct EntryPoints;

  explicit Nvml(SharedLibrary library, std::unique_ptr<EntryPoints> entry_points);
  ~Nvml();
  Nvml(const Nvml&) = delete;
  Nvml& operator=(const Nvml&) = delete;

 private:
  SharedLibrary library_;
  std::unique_ptr<EntryPoints> entry_;
};

// The management library, loaded and initialised at the first `get()` and
// kept (or its failure kept) for good. Logs the outcome once. Thread-safe.
class NvmlHandle {
 public:
  explicit NvmlHandle(std::string file_name) : file_name_(std::move(file_name)) {}
  // The initialised library, or nullptr when it could not be had.
  const Nvml* get();

 private:
  std::string file_name_;
  std::once_flag once_;
  std::unique_ptr<Nvml> nvml_;
};

}  // namespace vyk::platform
