/*
 * Gives the host name and the CPU brand, using "(unknown)" as the fallback. The pure `_from`
 * functions hold the rules, and the no-argument functions feed them the platform's readings.
 */
#include "system/host.hpp"

#include "json/utf8.hpp"
#include "platform/cpu.hpp"
#include "platform/host.hpp"

namespace vyk::system {
namespace {

constexpr std::string_view kUnknown = "(unknown)";

}  // namespace

std::string host_name_from(const std::optional<std::string>& raw) {
  // A name that is not valid UTF-8 is replaced as a whole, not repaired.
  if (!raw || !json::is_valid_utf8(*raw)) return std::string(kUnknown);
  return *raw;
}

std::string cpu_brand_from(const std::optional<std::string>& model_name) {
  // An empty model name is kept; only an absent one becomes "(unknown)".
  return model_name.value_or(std::string(kUnknown));
}

std::string host_name() {
  return host_name_from(platform::read_host_name());
}

std::string cpu_brand() {
  return cpu_brand_from(platform::read_cpu_model_name());
}

}  // namespace vyk::system
