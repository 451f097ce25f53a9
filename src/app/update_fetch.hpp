// The updater's GET on the program's HTTP stack: the body is collected in
// memory, or handed to a writer piece by piece, capped at the size the
// response announces and at a fixed maximum, with a callback for every
// received piece. Redirects follow the stack's one rule (at most 10, never
// from https to http). The transfer ends when it stalls (slower than a
// minimum rate for a while) and at a total deadline.
//
// Thread-safe. Waits for the outcome on the calling thread (the update
// loop's), which must not be the stack's network thread; the writer and the
// piece callback run on the stack's delivery lane, one at a time and in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvan/http_stack.hpp"
#include "util/result.hpp"

namespace vyk::app {

// When a package download ends without its end: slower than
// `stall_bytes_per_sec` on average over `stall_time`, or longer than
// `ceiling` in all.
struct DownloadLimits {
  std::uint32_t stall_bytes_per_sec = 4 * 1024;
  std::chrono::seconds stall_time{60};
  std::chrono::milliseconds ceiling{60 * 60'000};
};

struct HttpGetOptions {
  std::string_view accept;      // the Accept header
  std::uint64_t max_bytes = 0;  // the largest body taken
  DownloadLimits limits;
  std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)> on_piece;  // may be empty
  // When set, takes the body piece by piece instead of collecting it (the
  // result's text is then empty); its error ends the transfer with that text.
  std::function<Result<void>(std::string_view piece)> write;
};

struct HttpStatusError {
  std::string status;  // "404 Not Found"
};

struct HttpTransferError {
  std::string text;
};

// The body is larger than the limit or than the response announced: the
// same URL would send it again.
struct HttpOversizeError {
  std::string text;
};

// The body, or why there is none: a refusing status, a failed transfer or a
// body too large.
using HttpGetError = std::variant<HttpStatusError, HttpTransferError, HttpOversizeError>;
using HttpGetResult = Result<std::string, HttpGetError>;

// GETs `url` (http or https only) on `http`. A status outside 200–299 ends
// the transfer before any piece of its body is handed on.
HttpGetResult http_get(orvan::HttpStack& http, const std::string& url, const HttpGetOptions& options);

}  // namespace vyk::app
