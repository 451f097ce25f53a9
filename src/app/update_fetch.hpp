// The updater's GET on the program's HTTP stack: the body is collected in
// memory, capped at the size the response announces and at a fixed maximum
// (the buffer never grows past that cap), with a callback for every received
// piece. Redirects follow the stack's one rule (at most 10, never from https
// to http). A total deadline ends the transfer; for a package it is derived
// from the announced size at a minimum rate, never past a ceiling.
//
// Thread-safe. Waits for the outcome on the calling thread (the update
// loop's), which must not be the stack's network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvan/http_stack.hpp"

namespace vyk::app {

// A total deadline of `grace` plus the announced size at `min_bytes_per_sec`,
// never past `ceiling` (which alone holds when no size is announced).
struct SizedDeadline {
  std::uint64_t min_bytes_per_sec = 32 * 1024;
  std::chrono::milliseconds grace{60'000};
  std::chrono::milliseconds ceiling{60 * 60'000};

  // The deadline for a body of `announced` bytes. Pure.
  std::chrono::milliseconds for_size(std::optional<std::uint64_t> announced) const;
};

struct HttpGetOptions {
  std::string_view accept;                      // the Accept header
  std::uint64_t max_bytes = 0;                  // the largest body taken
  std::chrono::milliseconds total_timeout{0};   // 0: the sized deadline's ceiling
  std::optional<SizedDeadline> sized_deadline;  // when set, it decides the deadline once the head has come
  std::chrono::seconds stall_timeout{60};       // fails when nothing arrives for this long
  std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)> on_piece;  // may be empty
};

struct HttpStatusError {
  std::string status;  // "404 Not Found"
};

struct HttpTransferError {
  std::string text;
};

using HttpGetResult = std::variant<std::string, HttpStatusError, HttpTransferError>;

// GETs `url` (http or https only) on `http`. A status outside 200–299 ends
// the transfer before any piece of its body is handed on.
HttpGetResult http_get(orvan::HttpStack& http, const std::string& url, const HttpGetOptions& options);

}  // namespace vyk::app
