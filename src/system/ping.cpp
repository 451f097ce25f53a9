#include "system/ping.hpp"

#include "build_settings.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "system/info_daemon.hpp"

namespace vyk::system {

using namespace std::chrono_literals;

std::string ping_target() {
  auto overridden = platform::environment_variable("VYK_PING_TARGET");
  if (overridden && !overridden->empty()) return *overridden;
  return std::string(build::ping_target);
}

std::optional<std::uint32_t> ping_once(std::string_view target, const std::optional<std::string>& search_path) {
  const platform::PingCommand command = platform::ping_command(target);
  platform::ProcessOptions options;
  options.search_path = search_path;
  const platform::ProcessResult result = platform::run_process(command.argv, options);
  if (!result.succeeded()) return std::nullopt;
  return command.reply_ms(result.output);
}

std::optional<std::uint32_t> PingCache::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void PingCache::set(std::optional<std::uint32_t> value) {
  std::lock_guard lock(mutex_);
  value_ = value;
}

PingDaemon::PingDaemon(PingCache& cache, Ping ping, platform::Clock& clock)
    : cache_(cache), ping_(std::move(ping)), clock_(clock) {}

void PingDaemon::step() {
  run_guarded(kNetworkLogTarget, [this] { cache_.set(ping_()); });
  clock_.sleep_for(10s);
}

void PingDaemon::run() {
  for (;;) step();
}

}  // namespace vyk::system
