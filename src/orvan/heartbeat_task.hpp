// The heartbeat's pieces: what a beat reads, the beat itself (collect a
// HeartbeatPayload, send it through the HTTP stack; see heartbeat_send.hpp)
// and the program's sender. The schedule (one beat per period on the
// program's scheduler) is app/heartbeat_start.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/service_config.hpp"
#include "orvan/heartbeat_payload.hpp"
#include "orvan/heartbeat_send.hpp"
#include "orvan/orvan_client.hpp"
#include "persistence/uptime_store.hpp"

namespace vyk::orvan {

inline constexpr std::chrono::seconds kHeartbeatPeriod{60};

// What the task reads at each beat.
struct HeartbeatSources {
  // The service configuration, taken once at the start; a throw ends the
  // task before its first beat.
  std::function<const config::ServiceConfig&()> config;
  // The signed-in user's id, or nothing when nobody is signed in.
  std::function<std::optional<std::string>()> current_user_id;
  std::function<std::uint64_t()> seconds_since_last_service;
  HeartbeatReaders readers;
};

struct HeartbeatOptions {
  std::chrono::steady_clock::duration period = kHeartbeatPeriod;
  // Called when each beat is over (its outcome known), with its number (1,
  // 2, ...), whatever came of it, before the next beat may start.
  std::function<void(std::uint64_t)> after_beat;
};

// A beat's send step with the task's own client bound: base URL, API key,
// payload, and what to call once the outcome is known (from any thread).
// One beat at a time: the beat is over only when `sent` runs, so a sender
// must always call it, and in bounded time (the request's deadline).
using HeartbeatSender = std::function<void(std::string_view base_url, std::string_view api_key,
                                           const records::HeartbeatPayload&, std::function<void()> sent)>;

// The program's sender: send_heartbeat on `http` (which must outlive it),
// with `deadline` per request. A beat starts its POST and returns; the
// outcome is logged when the reply comes, and then the beat is over.
HeartbeatSender make_plain_heartbeat_sender(HttpStack& http, std::chrono::milliseconds deadline = kHeartbeatDeadline);

// One beat: the user, the uptime counts and the configured rig id, the
// payload, the send; `sent` once the send's outcome is known. Thread-safe as
// far as its sources are.
void run_beat(const config::ServiceConfig& config, const HeartbeatSources& sources, const HeartbeatSender& send,
              std::function<void()> sent);

// The id of the user `client` has cached as signed in, or nothing.
std::optional<std::string> signed_in_user_id(const OrvanClient& client);

// The rig's sources: `config`, the uptime counts of `uptime`, the rig's
// readers, and the user signed in on `client`, which the task keeps a
// reference to. The rest must outlive the task.
HeartbeatSources rig_heartbeat_sources(const config::ServiceConfig& config, system::RigTelemetry& telemetry,
                                       const system::UiFrameRate& ui_frame_rate, persistence::UptimeStore& uptime,
                                       const platform::Clock& clock, std::shared_ptr<const OrvanClient> client);

}  // namespace vyk::orvan
