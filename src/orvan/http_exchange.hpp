// One HTTP exchange as the program's callers describe it: the request with
// its own rules (deadline, body cap, redirects, cookies), the hooks that see
// the reply as it arrives, and the outcome. Plain data. `on_head` is called
// on the HTTP stack's network thread and must be short; `on_body` and the
// outcome's callback run on the stack's delivery lane, one at a time and in
// order for one exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyk::orvan {

class CookieJar;

inline constexpr std::size_t kMaxReplyBodyBytes = 16u << 20;  // 16 MiB
inline constexpr int kMaxRedirects = 10;

// The head of the final reply (never a redirect that is followed).
struct HttpHead {
  std::uint16_t status = 0;
  std::optional<std::uint64_t> content_length;  // as announced
};

struct HttpRequest {
  std::string method = "GET";  // GET, POST, DELETE, ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  // A JSON body, sent with "Content-Type: application/json". A POST without
  // one is sent with an empty body and no content type.
  std::optional<std::string> json_body;
  std::string user_agent;  // empty: no User-Agent header (a header of `headers` replaces it)

  // The jar whose cookies go with the request and which keeps the cookies
  // the replies set; none for a request without cookies.
  std::shared_ptr<CookieJar> cookies;
  // The request carries credentials (its cookies, a sign-in body, the rig's
  // conversation): a redirect never takes it to another origin. Every request
  // with cookies counts as one.
  bool credentials = false;
  bool follow_redirects = true;  // at most kMaxRedirects, never from https to http

  // For the whole exchange from the moment it is asked for: its wait for a
  // connection, redirects and body included.
  std::chrono::milliseconds deadline{30000};
  // Fails the exchange when fewer than `stall_bytes_per_sec` bytes a second
  // arrive on average for this long; zero for no such rule.
  std::chrono::seconds stall_timeout{0};
  std::uint32_t stall_bytes_per_sec = 1;
  std::size_t max_body_bytes = kMaxReplyBodyBytes;  // for a collected body

  // Called once when the final reply's head has arrived; returning false
  // drops the reply without reading its body.
  std::function<bool(const HttpHead& head)> on_head;
  // When set, the body is handed out chunk by chunk as it arrives instead of
  // being collected; returning false stops reading and ends the exchange at
  // once (bytes already read are not handed out). The body cap does not
  // apply: the hook keeps its own.
  // A hook that falls behind the network is not an error: while more than
  // kMaxReplyBodyBytes wait for it, the exchange pauses (a paused exchange
  // is exempt from the stall rule; its deadline still runs).
  std::function<bool(std::string_view chunk)> on_body;

  bool carries_credentials() const { return credentials || cookies != nullptr; }
};

struct HttpResponse {
  enum class Outcome {
    not_sent,     // no final reply head arrived: `error` says why
    complete,     // the whole body arrived
    dropped,      // on_head asked to drop the reply; the body was not read
    body_failed,  // the head arrived, reading the body failed: `error` says why
    stopped,      // on_body asked to stop
  };
  Outcome outcome = Outcome::not_sent;
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;   // collected body (complete), or what arrived before a failure
  std::string error;  // the failure's description (not_sent, body_failed)

  bool sent() const { return outcome != Outcome::not_sent; }
};

// Receives the outcome of an exchange, exactly once, on the delivery lane.
using HttpDone = std::function<void(HttpResponse)>;

}  // namespace vyk::orvan
