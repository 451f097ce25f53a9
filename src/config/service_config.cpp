/*
 * Builds the ServiceConfig. It loads the environment files first so that program_variable sees
 * their values. Then the base URL and API key come from variables with built-in fallbacks, and the
 * rig id comes from its file.
 */
#include "config/service_config.hpp"

#include <string_view>

#include "build_settings.hpp"
#include "config/env_file.hpp"
#include "config/program_variables.hpp"
#include "config/rig_id.hpp"
#include "json/utf8.hpp"

namespace vyk::config {
namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_variable(const char* name) {
  auto value = program_variable(name);
  // A value that is not valid UTF-8 counts as unset, so the caller's fallback applies.
  if (!value || !json::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

ServiceConfig load_service_config() {
  load_env_files();
  ServiceConfig config;
  config.base_url = utf8_variable("ORVAN_BASE_URL").value_or(std::string(build::service_url));
  config.rig_id = load_or_create_rig_id();
  auto api_key = utf8_variable("VYK_ZELT_API_KEY");
  // An empty key falls back too, unlike the base URL, where an empty value is kept.
  config.api_key = std::string(api_key && !api_key->empty() ? *api_key : build::builtin_api_key);
  return config;
}

}  // namespace vyk::config
