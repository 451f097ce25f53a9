#include "platform/windows/powershell_gpu_queries.hpp"

#include "json/utf8.hpp"
#include "platform/process.hpp"
#include "platform/windows/powershell.hpp"

namespace vyk::platform::windows {

std::string_view wmi_adapter_script() {
  static const std::string script =
      "\n"
      "$g = Get-CimInstance Win32_VideoController |\n"
      "    Where-Object { $_.Name -notmatch 'Basic Display|Basic Render|Remote Display|Virtual|Parsec|DisplayLink|"
      "Hyper-V|Citrix|VMware|VirtualBox' } |\n"
      "    Sort-Object @{Expression={[int64]($_.AdapterRAM)}} -Descending |\n"
      "    Select-Object -First 1 -Property Name, AdapterRAM, DriverVersion, PNPDeviceID\n"
      "if ($g) {\n"
      "    \"{0}|{1}|{2}|{3}\" -f $g.Name, $g.AdapterRAM, $g.DriverVersion, $g.PNPDeviceID\n"
      "} else {\n"
      "    \"|0||\"\n"
      "}\n";
  return script;
}

std::vector<std::string> wmi_adapter_command() {
  return hidden_powershell_command(wmi_adapter_script());
}

std::string escape_powershell_single_quoted(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string escaped;
  escaped.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool quote = false;
    for (std::string_view q : kQuotes) {
      if (text.substr(pos).starts_with(q)) {
        escaped.append(q).append(q);
        pos += q.size();
        quote = true;
        break;
      }
    }
    if (!quote) escaped.push_back(text[pos++]);
  }
  return escaped;
}

std::string registry_memory_script(std::string_view model) {
  std::string script = "(Get-ChildItem '";
  script += "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
  script += "' | ForEach-Object { Get-ItemProperty $_.PSPath -EA 0 } | Where-Object { $_.DriverDesc -eq '";
  script += escape_powershell_single_quoted(model);
  script += "' } | Select-Object -First 1 -ExpandProperty 'HardwareInformation.qwMemorySize' -EA 0)";
  return script;
}

std::vector<std::string> registry_memory_command(std::string_view model) {
  return {"powershell", "-NoProfile", "-NonInteractive", "-Command", registry_memory_script(model)};
}

std::optional<std::string> PowerShellGpuQueries::adapter_line() {
  auto result = run_process(wmi_adapter_command(), {.search_path = search_path_});
  if (!result.succeeded()) return std::nullopt;
  return json::to_valid_utf8(result.output);
}

std::optional<std::string> PowerShellGpuQueries::adapter_memory(std::string_view model) {
  auto result = run_process(registry_memory_command(model), {.search_path = search_path_});
  // Its exit code says nothing here; only its output counts.
  if (result.outcome != ProcessOutcome::exited) return std::nullopt;
  return json::to_valid_utf8(result.output);
}

}  // namespace vyk::platform::windows
