/*
 * Reads per-interface byte counters and parses ping round-trip times. read_interface_counters
 * parses /proc/net/dev with parse_interface_counters. It keeps only interfaces that have a device
 * entry under sys/class/net. ping_command pairs the iputils command line with
 * parse_iputils_ping_output, which takes the first "time=" value from its output.
 */
#include "platform/linux/network.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "json/utf8.hpp"
#include "platform/linux/host.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform {
namespace {}  // namespace

// A line counts only if it has a colon, a non-empty name and at least nine numbers after the
// colon. Lines that fail are dropped, not reported.
std::vector<InterfaceCounters> parse_interface_counters(std::string_view proc_net_dev) {
  std::vector<InterfaceCounters> interfaces;
  for (std::string_view line : text::split(proc_net_dev, '\n')) {
    // Large counters can touch the colon, so split there, not at spaces.
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      InterfaceCounters counters;
      counters.name = std::string(text::trim(line.substr(0, colon), text::Space::ascii));
      std::string_view rest = line.substr(colon + 1);
      // The first number is received bytes and the ninth is transmitted bytes; the numbers in
      // between are read only to reach the ninth.
      std::uint64_t fields[9] = {};
      int count = 0;
      while (count < 9) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto [field_end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), fields[count]);
        // Parsing stops at the first non-numeric field, so a short line ends with a count below 9.
        if (error != std::errc{}) break;
        rest.remove_prefix(static_cast<std::size_t>(field_end - rest.data()));
        ++count;
      }
      if (count == 9 && !counters.name.empty()) {
        counters.received_bytes = fields[0];
        counters.transmitted_bytes = fields[8];
        interfaces.push_back(std::move(counters));
      }
    }
  }
  return interfaces;
}

// Interfaces with no device entry under sys/class/net are left out. Any entry kind other than not
// found keeps the interface, including a dangling link.
std::vector<InterfaceCounters> read_interface_counters(const std::filesystem::path& root) {
  auto text = read_small_file(root / "proc/net/dev");
  if (!text) return {};
  std::vector<InterfaceCounters> counted;
  for (auto& counters : parse_interface_counters(*text)) {
    std::error_code error;
    // "device" is a link to the hardware; lstat is enough to see it.
    if (std::filesystem::symlink_status(root / "sys/class/net" / counters.name / "device", error).type() !=
        std::filesystem::file_type::not_found) {
      counted.push_back(std::move(counters));
    }
  }
  return counted;
}

std::vector<InterfaceCounters> read_interface_counters() {
  return read_interface_counters("/");
}

std::optional<std::uint32_t> parse_iputils_ping_output(std::string_view output) {
  // Output is made valid UTF-8 before tokenizing, so odd bytes in the output cannot break the
  // token split.
  const std::string text = json::to_valid_utf8(output);
  const auto tokens = text::space_separated_tokens(text);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Only the first usable "time=" token counts. "time=12.3 ms" and "time=12.3ms" both give 12.3
    // before conversion.
    if (!tokens[i].starts_with("time=")) continue;
    std::string_view number = tokens[i].substr(5);
    if (number.ends_with("ms")) {
      number.remove_suffix(2);
    } else if (i + 1 == tokens.size() || tokens[i + 1] != "ms") {
      continue;
    }
    // A leading digit is required, so signs, a leading dot and words are rejected before parsing.
    if (number.empty() || number.front() < '0' || number.front() > '9') continue;
    auto value = text::parse_f64(number);
    if (!value || !std::isfinite(*value)) continue;
    return text::saturate_u32(*value);
  }
  return std::nullopt;
}

// -n skips name lookup, -c 1 sends a single packet, and -W 1 waits at most one second for the
// reply.
PingCommand ping_command(std::string_view target) {
  return {{"ping", "-n", "-c", "1", "-W", "1", std::string(target)}, parse_iputils_ping_output};
}

}  // namespace vyk::platform
