// One beat's send step: the heartbeat's URL, the POST through the task's own
// plain HTTP client, and the DEBUG line that says what came of it (log
// target "vyk_zelt_lib::orvan::heartbeat"). Nothing is retried; the reply
// body is never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/news_records.hpp"

namespace vyk::orvan {

inline constexpr std::string_view kHeartbeatLogTarget = "vyk_zelt_lib::orvan::heartbeat";
inline constexpr std::string_view kHeartbeatPath = "/api/vyk-zelt/heartbeat";
inline constexpr std::string_view kHeartbeatKeyHeader = "x-vyk-zelt-key";

struct PlainRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string content_type;
  std::string body;
};

// What came of a POST: the status of the reply's head, or why no reply came
// (the client's own description of the failure).
struct PlainReply {
  std::optional<std::uint16_t> status;
  std::string error;
};

// An HTTP client that POSTs without cookies or user agent and follows no
// redirect. One call at a time.
class PlainHttp {
 public:
  virtual ~PlainHttp() = default;
  virtual PlainReply post(const PlainRequest& request) = 0;
};

// `base_url` without any trailing "/", followed by the heartbeat's path. Pure.
std::string heartbeat_url(std::string_view base_url);

// The DEBUG line for a reply: "heartbeat ok", "heartbeat rejected: HTTP 401
// Unauthorized" or "heartbeat failed: {error}". Pure.
std::string heartbeat_outcome(const PlainReply& reply);

// Sends `payload` with the key header and logs the outcome; with an empty
// key sends nothing and logs the skip line.
void send_heartbeat(PlainHttp& http, std::string_view base_url, std::string_view api_key,
                    const records::HeartbeatPayload& payload);

}  // namespace vyk::orvan
