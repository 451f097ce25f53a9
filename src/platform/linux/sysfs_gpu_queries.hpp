// GPU detection's adapter queries on Linux: `SysfsGpuQueries` answers the
// first query from the PCI display devices in sysfs; it has no second
// query, as sysfs and NVML give the full memory size.
//
// Not thread-safe on its own; the GPU detector calls it under its lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/gpu_sources.hpp"

namespace vyk::platform {

// A PCI display device as sysfs shows it, before it is chosen.
struct PciDisplayAdapter {
  std::string address;  // "0000:01:00.0"
  std::uint16_t vendor_id = 0;
  std::uint16_t device_id = 0;
  std::string name;
  std::uint64_t memory_bytes = 0;
  std::string driver_version;  // empty when the driver reports none
};

// True for names the Windows adapter script leaves out (virtual, remote and basic
// display adapters); case-insensitive like PowerShell's -notmatch.
bool is_excluded_adapter_name(std::string_view name);

// The adapter with the most memory among those not excluded (the first of
// equals), or the empty record without one.
GpuAdapter chosen_adapter(const std::vector<PciDisplayAdapter>& adapters);

class SysfsGpuQueries final : public GpuAdapterQueries {
 public:
  // The adapter's name from the PCI id database, when it has one.
  using NameLookup = std::function<std::optional<std::string>(std::uint16_t vendor, std::uint16_t device)>;
  // An NVIDIA adapter's memory size in bytes, by PCI address.
  using NvidiaMemoryLookup = std::function<std::optional<std::uint64_t>(const std::string& pci_address)>;

  SysfsGpuQueries(std::filesystem::path root, NameLookup names, NvidiaMemoryLookup nvidia_memory)
      : root_(std::move(root)), names_(std::move(names)), nvidia_memory_(std::move(nvidia_memory)) {}

  // The display-class devices (class 0x03xxxx) under root/sys/bus/pci/devices,
  // in address order; nullopt when that folder cannot be read.
  std::optional<std::vector<PciDisplayAdapter>> list_adapters() const;

  std::optional<GpuAdapter> find_adapter() override;
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view) override { return std::nullopt; }

 private:
  std::filesystem::path root_;
  NameLookup names_;
  NvidiaMemoryLookup nvidia_memory_;
};

}  // namespace vyk::platform
