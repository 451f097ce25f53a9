/*
 * Runs the platform's ping command once under a time limit and reads its reply time, and wraps any
 * ping function into the refresh plan of the scheduled ping query.
 */
#include "system/ping.hpp"

#include "build_settings.hpp"
#include "config/program_variables.hpp"
#include "platform/network.hpp"
#include "platform/process.hpp"

namespace vyk::system {

using namespace std::chrono_literals;

std::optional<std::uint32_t> ping_once(std::string_view target, std::chrono::milliseconds limit,
                                       const std::optional<std::string>& search_path) {
  const platform::PingCommand command = platform::ping_command(target);
  const platform::ProcessResult result =
      platform::run_process(command.argv, {.search_path = search_path, .timeout = limit});
  // The output of an unsuccessful run is never parsed.
  if (!result.succeeded()) return std::nullopt;
  return command.reply_ms(result.output);
}

RefreshPlan<std::uint32_t> ping_refresh(std::function<std::optional<std::uint32_t>()> ping) {
  // The pause ignores the miss count, so hits and misses alike wait 10 s; the primed callback is
  // left empty.
  return {std::move(ping), [](unsigned) { return std::chrono::milliseconds(10s); }, {}};
}

}  // namespace vyk::system
