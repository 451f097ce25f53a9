// The service configuration: the web service's root URL, the rig id and the
// heartbeat's API key. Start-up loads it once into the program's
// configuration (program_config.hpp).
//
// Precedence for each variable: the process environment, then ".env.local",
// then ".env" (each searched from the working folder upward), then the values
// built into the program.
#pragma once

#include <optional>
#include <string>

namespace vyk::config {

struct ServiceConfig {
  std::string base_url;  // kept exactly as given; empty and trailing "/" included
  std::string rig_id;
  std::string api_key;  // never empty
};

// Loads the environment files, then reads ORVAN_BASE_URL (used when set and
// UTF-8, even empty), the rig id and VYK_ZELT_API_KEY (used when set, UTF-8
// and non-empty). Never fails. Changes the process environment: call it only
// while no other thread runs.
ServiceConfig load_service_config();

}  // namespace vyk::config
