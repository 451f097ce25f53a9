/*
 * Reads the page's messages and writes the native side's envelopes as compact JSON text. Parsing
 * walks the top-level object once, taking `id` and `cmd` as typed values and keeping `args` as raw
 * text. Every envelope writer splices its JSON arguments unchanged between fixed keys, so callers
 * must have checked them with `is_json_text`.
 */
#include "bridge/page_envelopes.hpp"

#include "bridge/command_args.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace vyk::bridge {

bool is_app_url(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return false;
  const std::string_view rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Result<PageMessage, UnreadableMessage> parse_page_message(std::string_view text) {
  UnreadableMessage unreadable;
  // An oversized text is still read as far as its `id`, so that the page's call can be rejected
  // instead of waiting; its reason stays the size message.
  const bool too_large = text.size() > kMaxPageMessageBytes;
  if (too_large) {
    unreadable.reason = "message of " + std::to_string(text.size()) + " bytes is over the limit of " +
                        std::to_string(kMaxPageMessageBytes) + " bytes";
  }
  std::optional<std::string> cmd;
  std::string args_json = "{}";
  json::Reader reader(text);
  try {
    if (reader.peek() != '{') reader.fail("expected an object");
    reader.begin_object();
    std::string key;
    while (reader.next_key(key)) {
      reader.peek();
      // The value's raw text is sliced from the input between the offsets before and after
      // skipping it.
      const std::size_t start = reader.offset();
      reader.skip_value();
      const std::string_view value = text.substr(start, reader.offset() - start);
      if (key == "id") {
        auto id = json::from_json<std::uint64_t>(value);
        if (!id) reader.fail_at("invalid `id`: " + id.error().reason(), start);
        unreadable.id = *id;
        if (too_large) return unreadable;  // nothing more is read of it
      } else if (key == "cmd") {
        auto name = json::from_json<std::string>(value);
        if (!name) reader.fail_at("invalid `cmd`: " + name.error().reason(), start);
        cmd = std::move(*name);
      } else if (key == "args") {
        // The arguments are kept as text for the command to read; a repeated key keeps its last
        // value.
        args_json = std::string(value);
      }
    }
    reader.finish();
  } catch (const json::ReadFailure& failure) {
    // A read failure keeps any id found so far, so a message that breaks after its `id` is still
    // answered.
    if (!too_large) unreadable.reason = json::describe_error(text, failure);
    return unreadable;
  }
  if (too_large) return unreadable;
  if (!unreadable.id) {
    unreadable.reason = "missing `id`";
    return unreadable;
  }
  if (!cmd) {
    unreadable.reason = "missing `cmd`";
    return unreadable;
  }
  return PageMessage{*unreadable.id, std::move(*cmd), std::move(args_json)};
}

namespace {

void raw_value(std::string& out, std::string_view json_text) {
  out += json_text;
}

}  // namespace

std::string resolve_envelope(std::uint64_t id, std::string_view value_json) {
  std::string out = R"({"kind":"resolve","id":)" + std::to_string(id) + R"(,"value":)";
  raw_value(out, value_json);
  return out + "}";
}

std::string reject_envelope(std::uint64_t id, std::string_view error_json) {
  std::string out = R"({"kind":"reject","id":)" + std::to_string(id) + R"(,"error":)";
  raw_value(out, error_json);
  return out + "}";
}

// For example, channel 3, index 0 and message {"a":1} give
// {"kind":"channel","channel":3,"index":0,"message":{"a":1}}; the reserve counts every piece plus
// the closing brace.
std::string channel_message_envelope(std::uint32_t channel, std::uint64_t index, std::string_view message_json) {
  // Built in one allocation: this runs once per streamed message.
  constexpr std::string_view kHead = R"({"kind":"channel","channel":)";
  constexpr std::string_view kIndex = R"(,"index":)";
  constexpr std::string_view kMessage = R"(,"message":)";
  const std::string channel_text = std::to_string(channel);
  const std::string index_text = std::to_string(index);
  std::string out;
  out.reserve(kHead.size() + channel_text.size() + kIndex.size() + index_text.size() + kMessage.size() +
              message_json.size() + 1);
  out.append(kHead).append(channel_text).append(kIndex).append(index_text).append(kMessage);
  raw_value(out, message_json);
  out += '}';
  return out;
}

std::string channel_end_envelope(std::uint32_t channel, std::uint64_t end_index) {
  return R"({"kind":"channel","channel":)" + std::to_string(channel) + R"(,"index":)" + std::to_string(end_index) +
         R"(,"end":true})";
}

std::string event_envelope(std::uint32_t handler, std::string_view event, std::uint64_t event_id,
                           std::string_view payload_json) {
  std::string out = R"({"kind":"event","handler":)" + std::to_string(handler) + R"(,"event":)";
  json::append_string(out, event);
  out += R"(,"eventId":)" + std::to_string(event_id) + R"(,"payload":)";
  raw_value(out, payload_json);
  return out + "}";
}

// Anything after the first value fails the finish, so "1 2" is false.
bool is_json_text(std::string_view text) {
  try {
    json::Reader reader(text);
    reader.skip_value();
    reader.finish();
    return true;
  } catch (const json::ReadFailure&) {
    return false;
  }
}

std::string deliver_script(std::string_view envelope) {
  // The `&&` makes the script do nothing, instead of throwing, when the page has no bridge object.
  return "window.__VYK_BRIDGE__&&window.__VYK_BRIDGE__._deliver(" + std::string(envelope) + ")";
}

}  // namespace vyk::bridge
