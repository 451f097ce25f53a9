#include "orvan/chat_stream.hpp"

#include <limits>

#include "json/record.hpp"
#include "json/utf8.hpp"
#include "text/split.hpp"
#include "text/utf8.hpp"

namespace vyk::orvan {
namespace {

using records::VitalsChatEvent;

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one
// U+FFFD (a character cut short counts once, not once per byte).
std::string decode_lossy(std::string_view bytes) {
  if (json::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t length = json::utf8_sequence_length(bytes, pos);
    if (length != 0) {
      out.append(bytes.substr(pos, length));
      pos += length;
      continue;
    }
    out += "\xEF\xBF\xBD";
    pos += text::ill_formed_length(bytes, pos);
  }
  return out;
}

// "remaining" as a signed 64-bit integer: only a JSON integer in range.
std::optional<std::int64_t> read_remaining(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (auto i = std::get_if<std::int64_t>(&value->storage())) return *i;
  if (auto u = std::get_if<std::uint64_t>(&value->storage())) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string chat_refusal_message(long status, const std::optional<std::string>& body) {
  if (body) {
    auto parsed = json::parse(*body);
    if (parsed) {
      const json::Value* message = parsed.value->find("message");
      if (message != nullptr && message->is_string()) return message->as_string();
    }
  }
  return std::string(status == 401 ? kChatSignIn : kChatUnavailable);
}

std::string chat_request_body(std::string_view messages_json, std::string_view vitals_json) {
  auto messages = json::parse(messages_json);
  auto vitals = json::parse(vitals_json);
  json::Object body;
  body.emplace("messages", messages ? std::move(*messages.value) : json::Value());
  body.emplace("vitals", vitals ? std::move(*vitals.value) : json::Value());
  return json::to_text(json::Value(std::move(body)));
}

bool ChatStreamReader::feed(std::string_view chunk) {
  if (finished_) return false;
  // Only the new bytes can hold a line feed not seen before.
  std::size_t scan = buffer_.size();
  buffer_.append(chunk);
  std::size_t start = 0;
  bool overlong = false;
  for (;;) {
    const std::size_t lf = buffer_.find('\n', scan);
    if (lf == std::string::npos) break;
    if (lf - start > kMaxLineBytes) {
      overlong = true;
      break;
    }
    handle_line(std::string_view(buffer_).substr(start, lf - start));
    start = lf + 1;
    scan = start;
    if (finished_) {
      buffer_.clear();
      return false;
    }
  }
  buffer_.erase(0, start);
  if (overlong || buffer_.size() > kMaxLineBytes) {
    overflowed_ = true;
    buffer_.clear();
    close(VitalsChatEvent::error(std::string(kChatCutOff)));
    return false;
  }
  return true;
}

void ChatStreamReader::end_of_stream() {
  if (finished_) return;
  buffer_.clear();
  close(done_seen_ ? VitalsChatEvent::done(remaining_) : VitalsChatEvent::error(std::string(kChatCutOff)));
}

void ChatStreamReader::broke() {
  if (finished_) return;
  buffer_.clear();
  close(VitalsChatEvent::error(std::string(kChatCutOff)));
}

void ChatStreamReader::close(const VitalsChatEvent& event) {
  finished_ = true;
  if (sink_) sink_(event);
}

void ChatStreamReader::handle_line(std::string_view bytes) {
  const std::string decoded = decode_lossy(bytes);
  const std::string_view line = text::trim(decoded, text::Space::unicode);
  if (line.empty()) return;
  auto parsed = json::parse(line);
  if (!parsed) return;
  const json::Value& value = *parsed.value;
  const json::Value* type = value.find("type");
  if (type == nullptr || !type->is_string()) return;
  const std::string& kind = type->as_string();
  if (kind == "delta") {
    const json::Value* text = value.find("text");
    if (text != nullptr && text->is_string() && sink_) sink_(VitalsChatEvent::delta(text->as_string()));
  } else if (kind == "done") {
    done_seen_ = true;
    remaining_ = read_remaining(value.find("remaining"));
  } else if (kind == "error") {
    const json::Value* message = value.find("message");
    close(VitalsChatEvent::error(message != nullptr && message->is_string() ? message->as_string()
                                                                            : std::string(kChatHavingAMoment)));
  }
}

}  // namespace vyk::orvan
