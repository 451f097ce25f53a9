#include "system/host.hpp"

#include "json/utf8.hpp"
#include "platform/cpu.hpp"
#include "platform/host.hpp"
#include "system/info_parse.hpp"

namespace vyk::system {
namespace {

constexpr std::string_view kUnknown = "(unknown)";

}  // namespace

std::string host_name_from(const std::optional<std::string>& raw) {
  if (!raw || !json::is_valid_utf8(*raw)) return std::string(kUnknown);
  return *raw;
}

std::string cpu_brand_from(std::string_view cpuinfo) {
  bool processor_seen = false;
  while (!cpuinfo.empty()) {
    auto end = cpuinfo.find('\n');
    std::string_view line = cpuinfo.substr(0, end);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view key = trim_space(line.substr(0, colon));
      if (key == "processor") {
        // The next processor's block starts: the first one had no model.
        if (processor_seen) return {};
        processor_seen = true;
      } else if (key == "model name") {
        return json::to_valid_utf8(trim_space(line.substr(colon + 1)));
      }
    }
    if (end == std::string_view::npos) break;
    cpuinfo.remove_prefix(end + 1);
  }
  return processor_seen ? std::string{} : std::string(kUnknown);
}

std::string host_name() {
  return host_name_from(platform::read_host_name());
}

std::string cpu_brand(const std::filesystem::path& root) {
  return cpu_brand_from(platform::read_first_processor_info(root));
}

}  // namespace vyk::system
