/*
 * Builds the two PowerShell adapter queries and reads their output. find_adapter runs the WMI
 * script, which drops names that match a virtual or remote pattern, keeps the adapter with the
 * most memory and prints one pipe-separated line, and then parses that line. adapter_memory_bytes
 * runs the registry script for a model name, escaping the name before it goes between single
 * quotes, and then parses one number. Both make the output valid UTF-8 before parsing, and both
 * pass the optional search path to run_process.
 */
#include "platform/windows/powershell_gpu_queries.hpp"

#include "json/utf8.hpp"
#include "platform/process.hpp"
#include "platform/windows/powershell.hpp"
#include "text/ascii_case.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform::windows {
GpuAdapter parse_adapter_line(std::string_view output) {
  // The whole line is trimmed first, so a trailing line feed does not stick to the last field, and
  // then each field is trimmed again. For example, "GTX|4293918720|31.0.15|PCI\VEN_10DE&DEV_2206"
  // gives memory 4293918720, driver 31.0.15 and ids 0x10DE and 0x2206.
  const auto parts = text::split(text::trim(output, text::Space::unicode), '|');
  GpuAdapter adapter;
  adapter.name = std::string(text::trim(parts[0], text::Space::unicode));
  if (parts.size() >= 2) adapter.memory_bytes = text::parse_u64(text::trim(parts[1], text::Space::unicode)).value_or(0);
  if (parts.size() >= 3) {
    auto driver = text::trim(parts[2], text::Space::unicode);
    if (!driver.empty()) adapter.driver_version = std::string(driver);
  }
  if (parts.size() >= 4) {
    adapter.pci_vendor_id = pnp_id_field(parts[3], "VEN_");
    adapter.pci_device_id = pnp_id_field(parts[3], "DEV_");
  }
  return adapter;
}

std::optional<std::uint16_t> pnp_id_field(std::string_view pnp_device_id, std::string_view key) {
  const std::string upper = text::ascii_upper(pnp_device_id);
  // Upper-casing the id lets a lower-case "ven_" match. Each occurrence of key is tried in turn:
  // one followed by non-hex characters moves on to the next, and one with fewer than four
  // characters after it ends the search, since any later occurrence has even fewer.
  for (auto at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
    const std::string_view digits = std::string_view(upper).substr(at + key.size());
    if (digits.size() < 4) break;
    // Four hex digits are at most 0xFFFF, so narrowing to 16 bits keeps the value.
    if (auto value = text::parse_hex_u32(digits.substr(0, 4))) return static_cast<std::uint16_t>(*value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_memory_size(std::string_view output) {
  return text::parse_u64(text::trim(output, text::Space::unicode));
}

std::string_view wmi_adapter_script() {
  // When no adapter remains, the else branch prints "|0||", so the parser still gets four fields:
  // an empty name and zero memory.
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
  // Each quote is matched as a whole byte sequence and doubled where found, so "O'Neil" becomes
  // "O''Neil".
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

// The model sits between single quotes, and escaping it keeps a quote inside the name from closing
// the string. The display-adapter class key is searched for the first entry whose DriverDesc
// equals the model.
std::string registry_memory_script(std::string_view model) {
  std::string script = "(Get-ChildItem '";
  script += "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
  script += "' | ForEach-Object { Get-ItemProperty $_.PSPath -EA 0 } | Where-Object { $_.DriverDesc -eq '";
  script += escape_powershell_single_quoted(model);
  script += "' } | Select-Object -First 1 -ExpandProperty 'HardwareInformation.qwMemorySize' -EA 0)";
  return script;
}

std::vector<std::string> registry_memory_command(std::string_view model) {
  // Unlike the WMI command, this one passes no hidden-window flags.
  return {"powershell", "-NoProfile", "-NonInteractive", "-Command", registry_memory_script(model)};
}

std::optional<GpuAdapter> PowerShellGpuQueries::find_adapter() {
  auto result = run_process(wmi_adapter_command(), {.search_path = search_path_});
  // A run that did not start, or that exited non-zero, gives nothing. A successful run always
  // yields an adapter, which may have an empty name.
  if (!result.succeeded()) return std::nullopt;
  return parse_adapter_line(json::to_valid_utf8(result.output));
}

std::optional<std::uint64_t> PowerShellGpuQueries::adapter_memory_bytes(std::string_view model) {
  auto result = run_process(registry_memory_command(model), {.search_path = search_path_});
  // Its exit code says nothing here; only its output counts.
  if (result.outcome != ProcessOutcome::exited) return std::nullopt;
  // Output that does not read as one unsigned decimal number after trimming gives nothing.
  return parse_memory_size(json::to_valid_utf8(result.output));
}

}  // namespace vyk::platform::windows
