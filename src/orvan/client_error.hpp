// The error of every call to the web service, and its two texts: the display
// text that a failing command hands to the page, and the debug form that
// only the start-up failure message shows. Pure, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "util/result.hpp"

namespace vyk::orvan {

struct ClientError {
  enum class Kind { http, auth_failed, not_logged_in, api_error, parse_error, io_error };
  Kind kind = Kind::http;
  std::uint16_t status = 0;  // api_error only
  // http, parse_error, io_error: the underlying error's description;
  // auth_failed, api_error: the message.
  std::string text;

  static ClientError http(std::string description) { return {Kind::http, 0, std::move(description)}; }
  static ClientError auth_failed(std::string message) { return {Kind::auth_failed, 0, std::move(message)}; }
  static ClientError not_logged_in() { return {Kind::not_logged_in, 0, {}}; }
  static ClientError api_error(std::uint16_t status, std::string message) {
    return {Kind::api_error, status, std::move(message)};
  }
  static ClientError parse_error(std::string description) { return {Kind::parse_error, 0, std::move(description)}; }
  static ClientError io_error(std::string description) { return {Kind::io_error, 0, std::move(description)}; }

  bool operator==(const ClientError&) const = default;
};

// "HTTP error: {e}", "authentication failed: {msg}", "not logged in",
// "API error: {status} — {msg}", "parse error: {e}", "io error: {e}".
std::string format_client_error(const ClientError& error);

// `Http("…")`, `AuthFailed("…")`, `NotLoggedIn`,
// `ApiError { status: 502, msg: "…" }`, `ParseError("…")`, `IoError("…")`.
std::string debug_client_error(const ClientError& error);

// A value or a ClientError.
template <class T>
using ClientResult = vyk::Result<T, ClientError>;

}  // namespace vyk::orvan
