/*
 * Builds one heartbeat POST from a base URL, an API key and a payload, starts it on the HTTP stack
 * and turns its reply into one DEBUG line. send_heartbeat builds the request with
 * heartbeat_request, which gets its URL from heartbeat_url. The reply callback logs
 * heartbeat_outcome and then runs `logged`. With an empty key nothing is sent, but `logged` still
 * runs.
 */
#include "orvan/heartbeat_send.hpp"

#include "log/logging.hpp"
#include "orvan/status_text.hpp"

namespace vyk::orvan {

std::string heartbeat_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(kHeartbeatPath);
}

HttpRequest heartbeat_request(std::string_view base_url, std::string_view api_key,
                              const records::HeartbeatPayload& payload, std::chrono::milliseconds deadline) {
  HttpRequest request;
  request.follow_redirects = false;
  request.deadline = deadline;
  request.method = "POST";
  request.url = heartbeat_url(base_url);
  request.headers = {{std::string(kHeartbeatKeyHeader), std::string(api_key)}};
  request.json_body = json::to_compact(payload);
  // A dropped reply is not `not_sent`, so sent() holds and heartbeat_outcome still reports its
  // status.
  request.on_head = [](const HttpHead&) { return false; };  // the status is all a beat needs
  return request;
}

std::string heartbeat_outcome(const HttpResponse& response) {
  // Checked first: with no final head the status is 0 and means nothing.
  if (!response.sent()) return "heartbeat failed: " + response.error;
  if (is_success(response.status)) return "heartbeat ok";
  return "heartbeat rejected: HTTP " + status_text(response.status);
}

void send_heartbeat(HttpStack& http, std::string_view base_url, std::string_view api_key,
                    const records::HeartbeatPayload& payload, std::chrono::milliseconds deadline,
                    std::function<void()> logged) {
  if (api_key.empty()) {
    log::debug(kHeartbeatLogTarget, "no VYK_ZELT_API_KEY configured; skipping heartbeat");
    // Runs even on the skip, so whoever waits on `logged` still learns the beat is over.
    if (logged) logged();
    return;
  }
  http.start(heartbeat_request(base_url, api_key, payload, deadline),
             [logged = std::move(logged)](const HttpResponse& response) {
               log::debug(kHeartbeatLogTarget, "{}", heartbeat_outcome(response));
               if (logged) logged();
             });
}

}  // namespace vyk::orvan
