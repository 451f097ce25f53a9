// One beat's send step: the heartbeat's request, the POST through the task's
// own plain HTTP client, and the DEBUG line that says what came of it (log
// target "vyk_zelt_lib::orvan::heartbeat"). Nothing is retried; the reply
// body is never read.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "orvan/http_client.hpp"
#include "records/news_records.hpp"

namespace vyk::orvan {

inline constexpr std::string_view kHeartbeatLogTarget = "vyk_zelt_lib::orvan::heartbeat";
inline constexpr std::string_view kHeartbeatPath = "/api/vyk-zelt/heartbeat";
inline constexpr std::string_view kHeartbeatKeyHeader = "x-vyk-zelt-key";
inline constexpr std::chrono::milliseconds kHeartbeatDeadline{30'000};

// The task's own client: no cookie jar, no user agent, no redirect followed
// (the key must never reach another host), `deadline` for a whole request.
HttpClientOptions heartbeat_client_options(std::chrono::milliseconds deadline = kHeartbeatDeadline);

// Builds that client; throws std::runtime_error when libcurl cannot set up.
std::unique_ptr<HttpClient> make_heartbeat_client(std::chrono::milliseconds deadline = kHeartbeatDeadline);

// `base_url` without any trailing "/", followed by the heartbeat's path. Pure.
std::string heartbeat_url(std::string_view base_url);

// The POST of one beat: the key header, the payload's compact JSON, and the
// reply dropped as soon as its head has come. Pure.
HttpRequest heartbeat_request(std::string_view base_url, std::string_view api_key,
                              const records::HeartbeatPayload& payload);

// The DEBUG line for what came of the POST: "heartbeat ok", "heartbeat
// rejected: HTTP 401 Unauthorized" or "heartbeat failed: {error}". Pure.
std::string heartbeat_outcome(const HttpResponse& response);

// Sends `payload` with the key header and logs the outcome; with an empty
// key sends nothing and logs the skip line.
void send_heartbeat(HttpClient& http, std::string_view base_url, std::string_view api_key,
                    const records::HeartbeatPayload& payload);

}  // namespace vyk::orvan
