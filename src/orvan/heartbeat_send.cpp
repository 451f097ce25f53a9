#include "orvan/heartbeat_send.hpp"

#include <stdexcept>

#include "log/logging.hpp"
#include "orvan/status_text.hpp"

namespace vyk::orvan {

HttpClientOptions heartbeat_client_options(std::chrono::milliseconds deadline) {
  HttpClientOptions options;
  options.user_agent.clear();
  options.deadline = deadline;
  options.cookie_jar = false;
  options.follow_redirects = false;
  return options;
}

std::unique_ptr<HttpClient> make_heartbeat_client(std::chrono::milliseconds deadline) {
  std::string error;
  auto client = HttpClient::create(heartbeat_client_options(deadline), error);
  if (!client) throw std::runtime_error("the heartbeat's HTTP client could not be built: " + error);
  return client;
}

std::string heartbeat_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(kHeartbeatPath);
}

HttpRequest heartbeat_request(std::string_view base_url, std::string_view api_key,
                              const records::HeartbeatPayload& payload) {
  HttpRequest request;
  request.method = "POST";
  request.url = heartbeat_url(base_url);
  request.headers = {{std::string(kHeartbeatKeyHeader), std::string(api_key)}};
  request.json_body = json::to_compact(payload);
  request.on_head = [](std::uint16_t) { return false; };  // the status is all a beat needs
  return request;
}

std::string heartbeat_outcome(const HttpResponse& response) {
  if (!response.sent()) return "heartbeat failed: " + response.error;
  if (is_success(response.status)) return "heartbeat ok";
  return "heartbeat rejected: HTTP " + status_text(response.status);
}

void send_heartbeat(HttpClient& http, std::string_view base_url, std::string_view api_key,
                    const records::HeartbeatPayload& payload) {
  if (api_key.empty()) {
    log::debug(kHeartbeatLogTarget, "no VYK_ZELT_API_KEY configured; skipping heartbeat");
    return;
  }
  const HttpResponse response = http.send(heartbeat_request(base_url, api_key, payload));
  log::debug(kHeartbeatLogTarget, "{}", heartbeat_outcome(response));
}

}  // namespace vyk::orvan
