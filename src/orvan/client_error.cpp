/*
 * Renders a ClientError in two ways: format_client_error gives the display text, and
 * debug_client_error gives a debug form in which every text goes through quoted. Both switch on
 * kind alone and read status only for api_error.
 */
#include "orvan/client_error.hpp"

#include <fmt/format.h>

namespace vyk::orvan {
namespace {

// The text in double quotes, with double quotes and backslashes escaped and
// control characters written as \u{..}.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string format_client_error(const ClientError& error) {
  switch (error.kind) {
    case ClientError::Kind::http: return "HTTP error: " + error.text;
    case ClientError::Kind::auth_failed: return "authentication failed: " + error.text;
    case ClientError::Kind::not_logged_in: return "not logged in";
    case ClientError::Kind::api_error: return fmt::format("API error: {} \u2014 {}", error.status, error.text);
    case ClientError::Kind::parse_error: return "parse error: " + error.text;
    case ClientError::Kind::io_error: return "io error: " + error.text;
  }
  // Reached only for a kind value outside the enumerators; the result is then an empty string.
  return {};
}

std::string debug_client_error(const ClientError& error) {
  switch (error.kind) {
    case ClientError::Kind::http: return "Http(" + quoted(error.text) + ")";
    case ClientError::Kind::auth_failed: return "AuthFailed(" + quoted(error.text) + ")";
    case ClientError::Kind::not_logged_in: return "NotLoggedIn";
    case ClientError::Kind::api_error:
      return fmt::format("ApiError {{ status: {}, msg: {} }}", error.status, quoted(error.text));
    case ClientError::Kind::parse_error: return "ParseError(" + quoted(error.text) + ")";
    case ClientError::Kind::io_error: return "IoError(" + quoted(error.text) + ")";
  }
  return {};
}

}  // namespace vyk::orvan
