// The updater's HTTP GET on libcurl: the body is collected in memory, capped
// at the size the response announces and at a fixed maximum, with a
// callback for every received piece. Redirects are followed (at most 10) but
// never from https to plain http. Thread-safe: every call has its own handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vyk::app {

struct HttpGetOptions {
  std::string_view accept;                     // the Accept header
  std::uint64_t max_bytes = 0;                 // the largest body taken
  std::chrono::milliseconds total_timeout{0};  // 0: none
  std::chrono::seconds stall_timeout{60};      // fails when nothing arrives for this long
  std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)> on_piece;  // may be empty
  // Certificate authorities (PEM) trusted in place of the system's, for
  // tests against their own loopback TLS server; the updater leaves it
  // empty. Certificates and host names are always verified.
  std::string_view trusted_ca_pem;
};

struct HttpStatusError {
  std::string status;  // "404 Not Found", or the code alone when the response gives no reason
};

struct HttpTransferError {
  std::string text;
};

using HttpGetResult = std::variant<std::string, HttpStatusError, HttpTransferError>;

// GETs `url` (http or https only). A status outside 200–299 ends the
// transfer before any piece of its body is handed on.
HttpGetResult http_get(const std::string& url, const HttpGetOptions& options);

}  // namespace vyk::app
