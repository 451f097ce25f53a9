// The envelopes the native side sends the page, and the page's messages to
// the native side, as the page bridge script expects them:
//   page -> native: {"id": 7, "cmd": "get_rig_health", "args": {...}}
//   native -> page: {"kind": "resolve"|"reject", "id", "value"|"error"},
//                   {"kind": "channel", "channel", "index", "message"|"end"},
//                   {"kind": "event", "handler", "event", "eventId", "payload"}
// JSON arguments ("value_json" ...) must be valid JSON text. Pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vyk::bridge {

// The page's own origin and the address of its entry page.
inline constexpr std::string_view kAppOrigin = "vyk://localhost";
inline constexpr std::string_view kAppStartUrl = "vyk://localhost/";
inline constexpr std::string_view kAppScheme = "vyk";

// True for an address of the app's own origin ("vyk://localhost/..."). A
// host that merely starts with "localhost", user info or a port do not count.
bool is_app_url(std::string_view url);

struct PageMessage {
  std::uint64_t id = 0;
  std::string cmd;
  std::string args_json;  // "{}" when the message has no args
};

// The largest message the page may send.
inline constexpr std::size_t kMaxPageMessageBytes = 8u << 20;

// Why a text from the page is no message and, when it could be read, its id
// (such a message is still answered, with a rejection, so that the page's
// call does not wait forever).
struct UnreadableMessage {
  std::optional<std::uint64_t> id;
  std::string reason;
  bool operator==(const UnreadableMessage&) const = default;
};

Result<PageMessage, UnreadableMessage> parse_page_message(std::string_view text);

std::string resolve_envelope(std::uint64_t id, std::string_view value_json);
std::string reject_envelope(std::uint64_t id, std::string_view error_json);
std::string channel_message_envelope(std::uint32_t channel, std::uint64_t index, std::string_view message_json);
std::string channel_end_envelope(std::uint32_t channel, std::uint64_t end_index);
std::string event_envelope(std::uint32_t handler, std::string_view event, std::uint64_t event_id,
                           std::string_view payload_json);

// True when the text is exactly one JSON value. Every value spliced into an
// envelope passes this check first, so no answer can carry script text.
bool is_json_text(std::string_view text);

// The script that hands one envelope to the page.
std::string deliver_script(std::string_view envelope);

}  // namespace vyk::bridge
