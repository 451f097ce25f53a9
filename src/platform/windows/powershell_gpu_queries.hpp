// GPU detection's adapter queries on Windows: the WMI script prints the
// adapter as one line "Name|AdapterRAM|DriverVersion|PNPDeviceID", the
// registry script the adapter's exact memory size. Both run through
// PowerShell; their outputs are read here into the typed answers. The
// script texts and the parsers are pure; the queries are not thread-safe on
// their own (the GPU detector calls them under its lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu_sources.hpp"

namespace vyk::platform::windows {

// The first query: the WMI script, begins and ends with a line feed.
std::string_view wmi_adapter_script();
// The whole command line of the first query (program first).
std::vector<std::string> wmi_adapter_command();

// Reads the WMI script's line (valid UTF-8): the name and the driver version
// trimmed (an empty version is none), the size read as an unsigned decimal
// number (0 when unreadable), the PCI ids from the PNP device id. Missing
// fields are empty; fields after the fourth are ignored.
GpuAdapter parse_adapter_line(std::string_view output);
// The four hexadecimal digits after the first `key` ("VEN_" or "DEV_",
// any case) that has four, as in "PCI\VEN_10DE&DEV_2206&SUBSYS_...".
std::optional<std::uint16_t> pnp_id_field(std::string_view pnp_device_id, std::string_view key);
// The registry script's output: an unsigned decimal number of bytes.
std::optional<std::uint64_t> parse_memory_size(std::string_view output);

// Doubles every character that PowerShell takes for a single quote inside a
// single-quoted string: "'" and U+2018 to U+201B.
std::string escape_powershell_single_quoted(std::string_view text);
// The second query's script (the registry's adapter memory size for `model`)
// and its whole command line.
std::string registry_memory_script(std::string_view model);
std::vector<std::string> registry_memory_command(std::string_view model);

class PowerShellGpuQueries final : public GpuAdapterQueries {
 public:
  // `search_path`: where to look for "powershell" (tests); the process's PATH
  // when absent.
  explicit PowerShellGpuQueries(std::optional<std::string> search_path = std::nullopt)
      : search_path_(std::move(search_path)) {}

  std::optional<GpuAdapter> find_adapter() override;
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view model) override;

 private:
  std::optional<std::string> search_path_;
};

}  // namespace vyk::platform::windows
