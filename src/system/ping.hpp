// Ping time of the rig: a background thread ("vyk-ping-daemon") pings the
// fixed target every 10 seconds and keeps the latest reply time.
// Everything here is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/network.hpp"

namespace vyk::system {

inline constexpr std::string_view kNetworkLogTarget = "vyk_zelt_lib::system::network";

// The address pinged: VYK_PING_TARGET when set and not empty, else the
// built-in target.
std::string ping_target();

// One echo request through the platform's ping tool. A tool that cannot be
// started or exits non-zero gives nothing. `search_path` replaces PATH for
// finding the tool (tests).
std::optional<std::uint32_t> ping_once(std::string_view target,
                                       const std::optional<std::string>& search_path = std::nullopt);

class PingCache {
 public:
  std::optional<std::uint32_t> get() const;
  void set(std::optional<std::uint32_t> value);

 private:
  mutable std::mutex mutex_;
  std::optional<std::uint32_t> value_;
};

// The daemon loop: ping, store (an absent result included), sleep 10 s.
class PingDaemon {
 public:
  using Ping = std::function<std::optional<std::uint32_t>()>;

  PingDaemon(PingCache& cache, Ping ping, platform::Clock& clock);

  void step();
  [[noreturn]] void run();

 private:
  PingCache& cache_;
  Ping ping_;
  platform::Clock& clock_;
};

}  // namespace vyk::system
