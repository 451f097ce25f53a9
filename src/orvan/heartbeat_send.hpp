// One beat's send step: the heartbeat's request, the POST on the HTTP stack
// (no cookie jar, no user agent, no redirect followed, so the key never
// reaches another host or port), and the DEBUG line that says what came of it (log
// target "vyk_zelt_lib::orvan::heartbeat"). Nothing is retried; the reply
// body is never read.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "orvan/http_stack.hpp"
#include "records/news_records.hpp"

namespace vyk::orvan {

inline constexpr std::string_view kHeartbeatLogTarget = "vyk_zelt_lib::orvan::heartbeat";
inline constexpr std::string_view kHeartbeatPath = "/api/vyk-zelt/heartbeat";
inline constexpr std::string_view kHeartbeatKeyHeader = "x-vyk-zelt-key";
inline constexpr std::chrono::milliseconds kHeartbeatDeadline{30'000};

// `base_url` without any trailing "/", followed by the heartbeat's path. Pure.
std::string heartbeat_url(std::string_view base_url);

// The POST of one beat: the key header, the payload's compact JSON, no
// redirect followed, `deadline` for the whole exchange, and the reply
// dropped as soon as its head has come. Pure.
HttpRequest heartbeat_request(std::string_view base_url, std::string_view api_key,
                              const records::HeartbeatPayload& payload,
                              std::chrono::milliseconds deadline = kHeartbeatDeadline);

// The DEBUG line for what came of the POST: "heartbeat ok", "heartbeat
// rejected: HTTP 401 Unauthorized" or "heartbeat failed: {error}". Pure.
std::string heartbeat_outcome(const HttpResponse& response);

// Starts the POST of `payload` with the key header and returns; the outcome
// is logged when it is known, then `logged` runs (on the network thread).
// With an empty key sends nothing and logs the skip line at once.
void send_heartbeat(HttpStack& http, std::string_view base_url, std::string_view api_key,
                    const records::HeartbeatPayload& payload, std::chrono::milliseconds deadline = kHeartbeatDeadline,
                    std::function<void()> logged = nullptr);

}  // namespace vyk::orvan
