// GPU detection's adapter queries on Windows: the WMI script answers the
// adapter line, the registry script the adapter's exact memory size. Both
// run through PowerShell. The script texts are pure; the queries are not
// thread-safe on their own (the GPU detector calls them under its lock).
#pragma once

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

  std::optional<std::string> adapter_line() override;
  std::optional<std::string> adapter_memory(std::string_view model) override;

 private:
  std::optional<std::string> search_path_;
};

}  // namespace vyk::platform::windows
