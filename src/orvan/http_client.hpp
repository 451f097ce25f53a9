// The program's HTTP client on libcurl.
//
// One HttpClient holds a pool of easy handles (each keeps its own open
// connections, so connections are reused across requests) and, when asked
// for, one cookie jar shared by all its requests. A request runs on the
// calling thread and blocks until the reply is complete, the reply is
// dropped, or the deadline passes.
//
// Outside input is handled defensively: a request URL must be absolute http
// or https (no scheme guessing), a header value with a control character is
// refused before sending, a redirect is followed at most 10 times and never
// from https to http, and a reply body over the size cap ends the request
// with an error instead of growing without bound.
//
// Thread-safe: any number of threads may send at once.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvan/cookie_rules.hpp"

namespace vyk::orvan {

inline constexpr std::size_t kMaxReplyBodyBytes = 16u << 20;  // 16 MiB

struct HttpClientOptions {
  std::string user_agent;                     // empty: no User-Agent header
  std::chrono::milliseconds deadline{30000};  // for the whole exchange, body included
  bool cookie_jar = true;                     // keep and send cookies
  bool follow_redirects = true;
  std::size_t max_body_bytes = kMaxReplyBodyBytes;
  // Certificate authorities (PEM) trusted in place of the system's, for
  // tests against their own loopback TLS server; the program leaves it
  // empty. Certificates and host names are always verified.
  std::string trusted_ca_pem;
};

struct HttpRequest {
  std::string method = "GET";  // GET, POST, DELETE, ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  // A JSON body, sent with "Content-Type: application/json". A POST without
  // one is sent with an empty body and no content type.
  std::optional<std::string> json_body;
  // Called once when the final reply's head has arrived, with its status;
  // returning false drops the reply without reading its body.
  std::function<bool(std::uint16_t status)> on_head;
  // When set, the body is handed out chunk by chunk as it arrives instead of
  // being collected; returning false stops reading. No size cap applies.
  std::function<bool(std::string_view chunk)> on_body;
  // A tighter cap than the client's on this request's collected body, for a
  // reply that is one small record: a larger one ends the request with an
  // error as soon as it passes the cap.
  std::optional<std::size_t> max_body_bytes;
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

// The parts of an absolute http or https URL; nullopt when the text is not
// one (relative, another scheme, malformed).
std::optional<UrlParts> parse_http_url(std::string_view url);

// True when following `location` from `from_url` would leave https for http.
bool is_downgrade_redirect(std::string_view from_url, std::string_view location);

// True when the header value has a byte below 0x20 other than tab, or 0x7F.
bool header_value_is_unsafe(std::string_view value);

// Frees a libcurl URL handle.
struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

class HttpClient {
 public:
  // Fails (nullptr, with `error` filled) only when libcurl cannot set up.
  static std::unique_ptr<HttpClient> create(HttpClientOptions options, std::string& error);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse send(const HttpRequest& request);

  const HttpClientOptions& options() const { return options_; }

  // The jar's cookies in its own order (empty without a jar).
  std::vector<StoredCookie> cookies();
  // Adds one cookie, as a Netscape line (see host_only_cookie_line).
  void add_cookie_line(const std::string& line);
  // Forgets every cookie.
  void clear_cookies();

 private:
  struct Shared;
  struct Exchange;
  class HeaderList;
  explicit HttpClient(HttpClientOptions options);

  // The most request URLs kept parsed; the service has a handful of
  // endpoints, so the limit only bounds a caller that varies its URLs.
  static constexpr std::size_t kMaxKeptUrls = 64;

  // The parsed form of a request URL, parsed once per client and kept (up
  // to kMaxKeptUrls texts), as libcurl only reads it; past the limit it is
  // parsed into `own`. Null with `refusal` filled when the text is refused.
  CURLU* parsed_url(const std::string& text, std::unique_ptr<CURLU, CurlUrlFree>& own, std::string& refusal);
  CURL* acquire_handle();
  void release_handle(CURL* handle);
  void prepare(CURL* handle, const HttpRequest& request, CURLU* url, Exchange& exchange, HeaderList& headers);

  HttpClientOptions options_;
  bool user_agent_unsafe_ = false;
  bool agent_as_option_ = false;    // libcurl's agent option in place of the header line
  std::string user_agent_line_;     // "User-Agent: ...", or empty without an agent
  std::unique_ptr<Shared> shared_;  // the cookie jar (and DNS, TLS sessions)
  struct IdleHandle {
    CURL* handle = nullptr;
    std::thread::id last_thread;  // the thread that released it
  };
  // The locks every request takes sit on cache lines of their own, each
  // with what it guards.
  alignas(64) std::mutex pool_mutex_;
  std::vector<IdleHandle> idle_handles_;
  alignas(64) std::mutex urls_mutex_;
  std::unordered_map<std::string, std::unique_ptr<CURLU, CurlUrlFree>> parsed_urls_;
  alignas(64) std::mutex jar_mutex_;
  CURL* jar_handle_ = nullptr;  // reads and fills the jar
};

}  // namespace vyk::orvan
