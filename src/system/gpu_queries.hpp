// The two implementations of `GpuAdapterQueries`.
//
// `PowerShellGpuQueries` runs the WMI and registry scripts (Windows).
// `SysfsGpuQueries` builds the same "Name|bytes|driver|PCI\VEN_xxxx&DEV_yyyy"
// line from the PCI display devices in sysfs (Linux); it has no second query,
// as sysfs and NVML give the full memory size.
//
// Neither is thread-safe on its own; `GpuDetector` calls them under its lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "system/gpu.hpp"

namespace vyk::system {

class PowerShellGpuQueries final : public GpuAdapterQueries {
 public:
  // `search_path`: where to look for "powershell" (tests); the process's PATH
  // when absent.
  explicit PowerShellGpuQueries(std::optional<std::string> search_path = std::nullopt)
      : search_path_(std::move(search_path)) {}

  std::optional<std::string> adapter_line() override;
  std::optional<std::string> adapter_memory(std::string_view model) override;

 private:
  std::optional<std::string> search_path_;
};

// A PCI display device as sysfs shows it, before it is chosen.
struct PciDisplayAdapter {
  std::string address;  // "0000:01:00.0"
  std::uint16_t vendor_id = 0;
  std::uint16_t device_id = 0;
  std::string name;
  std::uint64_t memory_bytes = 0;
  std::string driver_version;  // empty when the driver reports none
};

// True for names the WMI script leaves out (virtual, remote and basic
// display adapters); case-insensitive like PowerShell's -notmatch.
bool is_excluded_adapter_name(std::string_view name);

// The line the first query answers for the adapter with the most memory
// among those not excluded (the first of equals), or "|0||" without one.
std::string adapter_line_for(const std::vector<PciDisplayAdapter>& adapters);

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

  std::optional<std::string> adapter_line() override;
  std::optional<std::string> adapter_memory(std::string_view) override { return std::nullopt; }

 private:
  std::filesystem::path root_;
  NameLookup names_;
  NvidiaMemoryLookup nvidia_memory_;
};

}  // namespace vyk::system
