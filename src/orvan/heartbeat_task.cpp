/*
 * Wires the heartbeat together. rig_heartbeat_sources binds the config, the signed-in user, the
 * uptime store and the rig's readers into HeartbeatSources. run_beat reads the user and uptime,
 * builds the payload and hands it to a HeartbeatSender. make_plain_heartbeat_sender forwards to
 * send_heartbeat, whose `sent` ends the beat.
 */
#include "orvan/heartbeat_task.hpp"

namespace vyk::orvan {

HeartbeatSender make_plain_heartbeat_sender(HttpStack& http, std::chrono::milliseconds deadline) {
  // `http` is captured by reference, so it must outlive the sender.
  return [&http, deadline](std::string_view base_url, std::string_view api_key,
                           const records::HeartbeatPayload& payload, std::function<void()> sent) {
    send_heartbeat(http, base_url, api_key, payload, deadline, std::move(sent));
  };
}

void run_beat(const config::ServiceConfig& config, const HeartbeatSources& sources, const HeartbeatSender& send,
              std::function<void()> sent) {
  std::optional<std::string> user_id = sources.current_user_id();
  // Truncates: 7,199 s since the last service give 1 hour.
  const std::uint64_t hours = whole_hours(sources.seconds_since_last_service());
  records::HeartbeatPayload payload =
      build_heartbeat_payload(sources.readers, config.rig_id, std::move(user_id), hours);
  send(config.base_url, config.api_key, payload, std::move(sent));
}

std::optional<std::string> signed_in_user_id(const OrvanClient& client) {
  auto user = client.current_user();
  if (!user) return std::nullopt;
  // Moves the id out of the local `user` instead of copying it.
  return std::move(user->id);
}

HeartbeatSources rig_heartbeat_sources(const config::ServiceConfig& config, system::RigTelemetry& telemetry,
                                       const system::UiFrameRate& ui_frame_rate, persistence::UptimeStore& uptime,
                                       const platform::Clock& clock, std::shared_ptr<const OrvanClient> client) {
  // The shared_ptr moved into the lambda keeps the client alive; config and uptime are held by
  // reference only.
  return {
      [&config]() -> const config::ServiceConfig& { return config; },
      [client = std::move(client)] { return signed_in_user_id(*client); },
      [&uptime] { return uptime.snapshot().seconds_since_last_service; },
      rig_heartbeat_readers(telemetry, ui_frame_rate, clock),
  };
}

}  // namespace vyk::orvan
