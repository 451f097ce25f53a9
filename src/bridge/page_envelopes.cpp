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

std::optional<PageMessage> parse_page_message(std::string_view text) {
  auto id_text = member_text(text, "id");
  auto cmd_text = member_text(text, "cmd");
  if (!id_text || !cmd_text) return std::nullopt;
  auto id = json::from_json<std::uint64_t>(*id_text);
  auto cmd = json::from_json<std::string>(*cmd_text);
  if (!id || !cmd) return std::nullopt;
  PageMessage message{*id.value, std::move(*cmd.value), "{}"};
  if (auto args = member_text(text, "args")) message.args_json = std::string(*args);
  return message;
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

std::string channel_message_envelope(std::uint32_t channel, std::uint64_t index, std::string_view message_json) {
  std::string out = R"({"kind":"channel","channel":)" + std::to_string(channel) + R"(,"index":)" +
                    std::to_string(index) + R"(,"message":)";
  raw_value(out, message_json);
  return out + "}";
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
  return "window.__VYK_BRIDGE__&&window.__VYK_BRIDGE__._deliver(" + std::string(envelope) + ")";
}

}  // namespace vyk::bridge
