// The process-wide service configuration: the web service's root URL, the
// rig id and the heartbeat's API key. Start-up fills it once through init();
// afterwards it never changes and is read from any thread without a lock.
//
// Precedence for each variable: the process environment, then ".env.local",
// then ".env" (each searched from the working folder upward), then the values
// built into the program.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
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

// A set-once cell. Thread-safe: init() runs its loader at most once even if
// two threads race; get() may be called from any thread.
class ServiceConfigCell {
 public:
  // Runs `load` and keeps its result on the first call; later calls do nothing.
  void init(const std::function<ServiceConfig()>& load);
  // The configuration; throws std::logic_error "config not initialized — call
  // init() first" before init() has completed.
  const ServiceConfig& get() const;

 private:
  std::once_flag once_;
  std::optional<ServiceConfig> value_;
  std::atomic<bool> ready_{false};
};

// The process's own cell: init() fills it with load_service_config() on its
// first call; get_config() reads it (throwing as above before init()).
void init();
const ServiceConfig& get_config();

}  // namespace vyk::config
