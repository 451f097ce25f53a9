// The heartbeat task: one beat per period for the life of the process, each
// collecting a HeartbeatPayload and sending it through the task's own plain
// HTTP client (see heartbeat_send.hpp).
//
// The first, immediate tick is consumed, so the first beat comes one period
// after the start. Deadlines stay on the first schedule (start + k × period);
// beats never overlap, and ticks that fell due while a beat was still running
// are not dropped but come one right after another until the schedule is
// caught up. A beat that throws is logged and the next tick comes as usual.
//
// Where the task waits and runs is a `BeatDriver`: the runtime's steady
// timer and blocking pool in the program, a hand-driven clock in tests.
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

namespace asio {
class io_context;
}

namespace vyk::orvan {

inline constexpr std::chrono::seconds kHeartbeatPeriod{60};

// A monotonic clock with a timer at absolute deadlines and a place for
// blocking work. Thread-safe.
class BeatDriver {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~BeatDriver() = default;
  virtual Instant now() = 0;
  // Calls `then` once `deadline` has passed (at once when it already has).
  virtual void wait_until(Instant deadline, std::function<void()> then) = 0;
  // Runs `work`, which may block for a while, away from the timers.
  virtual void run_blocking(std::function<void()> work) = 0;
};

// The runtime's steady timer on `timers` and `blocking` for the beats.
std::shared_ptr<BeatDriver> make_asio_beat_driver(asio::io_context& timers,
                                                  std::function<void(std::function<void()>)> blocking);

// What the task reads at each beat.
struct HeartbeatSources {
  // The process-wide configuration, taken once at the start; throws when it
  // has not been set (the task then ends before its first beat).
  std::function<const config::ServiceConfig&()> config;
  // The signed-in user's id, or nothing when nobody is signed in.
  std::function<std::optional<std::string>()> current_user_id;
  std::function<std::uint64_t()> seconds_since_last_service;
  HeartbeatReaders readers;
};

struct HeartbeatOptions {
  std::chrono::steady_clock::duration period = kHeartbeatPeriod;
  // Called after each beat with its number (1, 2, ...), whatever came of it.
  std::function<void(std::uint64_t)> after_beat;
};

// A beat's send step with the task's own client bound: base URL, API key,
// payload. One call at a time.
using HeartbeatSender =
    std::function<void(std::string_view base_url, std::string_view api_key, const records::HeartbeatPayload&)>;

// The program's sender: send_heartbeat on the process's HTTP stack, with
// `deadline` per request. A beat starts its POST and returns; the outcome
// is logged when the reply comes.
HeartbeatSender make_plain_heartbeat_sender(std::chrono::milliseconds deadline = kHeartbeatDeadline);

// One beat: the user, the uptime counts and the configured rig id, the
// payload, the send. Thread-safe as far as its sources are.
void run_beat(const config::ServiceConfig& config, const HeartbeatSources& sources, const HeartbeatSender& send);

// Starts the task and returns at once; the task keeps itself alive through
// the driver's pending wait and never ends. A failure to take the
// configuration is logged at ERROR and no beat is ever sent.
// The task's sender (and with it its own client) is made by `make_sender`
// when the task starts; a failure there ends the task the same way.
void spawn_heartbeat(std::shared_ptr<BeatDriver> driver, HeartbeatSources sources,
                     std::function<HeartbeatSender()> make_sender, HeartbeatOptions options = {});

// The id of the user `client` has cached as signed in, or nothing.
std::optional<std::string> signed_in_user_id(const OrvanClient& client);

// The rig's sources: the process-wide configuration, the uptime counts of
// `uptime`, the rig's readers, and the user signed in on `client`, which the
// task keeps a reference to. The rest must outlive the task.
HeartbeatSources rig_heartbeat_sources(system::RigTelemetry& telemetry, const system::UiFrameRate& ui_frame_rate,
                                       persistence::UptimeStore& uptime, const platform::Clock& clock,
                                       std::shared_ptr<const OrvanClient> client);

}  // namespace vyk::orvan
