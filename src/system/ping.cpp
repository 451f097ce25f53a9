#include "system/ping.hpp"

#include <cmath>

#include "build_settings.hpp"
#include "json/utf8.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "system/info_daemon.hpp"
#include "system/info_parse.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

template <typename Visit>
std::optional<std::uint32_t> first_token_value(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n' ||
                                 text[pos] == '\v' || text[pos] == '\f')) {
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < text.size() && !(text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n' ||
                                  text[pos] == '\v' || text[pos] == '\f')) {
      ++pos;
    }
    if (pos == start) break;
    std::string_view rest = text.substr(pos);
    if (auto value = visit(text.substr(start, pos - start), rest)) return value;
  }
  return std::nullopt;
}

// The next white-space separated token of `rest`.
std::string_view next_token(std::string_view rest) {
  rest = trim_space(rest);
  auto end = rest.find_first_of(" \t\r\n\v\f");
  return rest.substr(0, end);
}

}  // namespace

std::optional<std::uint32_t> parse_windows_ping_output(std::string_view output) {
  const std::string text = json::to_valid_utf8(output);
  return first_token_value(text, [](std::string_view token, std::string_view) -> std::optional<std::uint32_t> {
    if (token.size() < 7 || !token.ends_with("ms")) return std::nullopt;
    if (token.starts_with("time<")) return 0u;
    if (token.starts_with("time=")) return parse_u32_plus(token.substr(5, token.size() - 7));
    return std::nullopt;
  });
}

std::optional<std::uint32_t> parse_iputils_ping_output(std::string_view output) {
  const std::string text = json::to_valid_utf8(output);
  return first_token_value(text, [](std::string_view token, std::string_view rest) -> std::optional<std::uint32_t> {
    if (!token.starts_with("time=")) return std::nullopt;
    std::string_view number = token.substr(5);
    if (number.ends_with("ms")) {
      number.remove_suffix(2);
    } else if (next_token(rest) != "ms") {
      return std::nullopt;
    }
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    auto value = parse_f64(number);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return saturate_u32(*value);
  });
}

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
  return command.form == platform::PingOutputForm::windows ? parse_windows_ping_output(result.output)
                                                           : parse_iputils_ping_output(result.output);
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
