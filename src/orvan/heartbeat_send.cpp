#include "orvan/heartbeat_send.hpp"

#include <fmt/format.h>

#include "log/logging.hpp"
#include "orvan/status_text.hpp"

namespace vyk::orvan {

std::string heartbeat_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(kHeartbeatPath);
}

std::string heartbeat_outcome(const PlainReply& reply) {
  if (!reply.status) return "heartbeat failed: " + reply.error;
  if (is_success(*reply.status)) return "heartbeat ok";
  return "heartbeat rejected: HTTP " + status_text(*reply.status);
}

void send_heartbeat(PlainHttp& http, std::string_view base_url, std::string_view api_key,
                    const records::HeartbeatPayload& payload) {
  if (api_key.empty()) {
    log::debug(kHeartbeatLogTarget, "no VYK_ZELT_API_KEY configured; skipping heartbeat");
    return;
  }
  PlainRequest request{heartbeat_url(base_url),
                       {{std::string(kHeartbeatKeyHeader), std::string(api_key)}},
                       "application/json",
                       records::serialize_heartbeat_payload(payload)};
  const PlainReply reply = http.post(request);
  log::debug(kHeartbeatLogTarget, "{}", heartbeat_outcome(reply));
}

}  // namespace vyk::orvan
