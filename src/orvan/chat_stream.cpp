/*
 * Implements the stream reader and the refusal and request texts. feed appends chunks to a buffer,
 * cuts lines at line feeds and passes each to handle_line. handle_line repairs bad UTF-8, trims,
 * and reads only the type, text, message and remaining members. Each line becomes a delta event, a
 * remembered "done", or a closing error. close sets finished_ before sending. end_of_stream, broke
 * and feed all return early once finished, so at most one closing event leaves a reader. The caps
 * on line length, total bytes and delta count each end the exchange with the cut-off error.
 */
#include "orvan/chat_stream.hpp"

#include <limits>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/utf8.hpp"
#include "text/split.hpp"
#include "text/utf8.hpp"

namespace vyk::orvan {
namespace {

using records::VitalsChatEvent;

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one
// U+FFFD (a character cut short counts once, not once per byte). Valid bytes
// are left where they are; `repaired` holds the text only when it differs.
std::string_view decode_lossy(std::string_view bytes, std::string& repaired) {
  // Valid input is returned as the same view and `repaired` is left untouched.
  if (json::is_valid_utf8(bytes)) return bytes;
  repaired.clear();
  // The extra room allows for growth, since each replacement is three bytes and may stand for a
  // single byte.
  repaired.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t length = json::utf8_sequence_length(bytes, pos);
    if (length != 0) {
      repaired.append(bytes.substr(pos, length));
      pos += length;
      continue;
    }
    repaired += "\xEF\xBF\xBD";
    // Skips the whole ill-formed run that ill_formed_length measures, so the loop always moves
    // forward.
    pos += text::ill_formed_length(bytes, pos);
  }
  // The view points into `repaired`, so the caller must keep that string alive while it uses the
  // line.
  return repaired;
}

// "remaining" as a signed 64-bit integer: only a JSON integer in range.
std::optional<std::int64_t> as_remaining(const json::Number& number) {
  switch (number.kind) {
    // Negative counts are kept as they are.
    case json::Number::Kind::signed_integer: return number.i;
    case json::Number::Kind::unsigned_integer:
      // A value of 2^63 or more cannot fit and gives nullopt.
      if (number.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(number.u);
      }
      return std::nullopt;
    // Even a whole-valued float such as 3.0 is rejected.
    case json::Number::Kind::floating: return std::nullopt;
  }
  return std::nullopt;
}

// The members of one streamed line that matter, read without building the
// whole value: a string member is kept only when it is a string, and a
// repeated key counts with its last value, as in a parsed object.
struct LineMembers {
  std::optional<std::string> type;
  std::optional<std::string> text;
  std::optional<std::string> message;
  std::optional<std::int64_t> remaining;
};

void read_string_member(json::Reader& reader, std::optional<std::string>& member) {
  // A non-string value is skipped and resets the member, so a later {"type":1} cancels an earlier
  // string "type".
  if (reader.peek() != '"') {
    reader.skip_value();
    member.reset();
    return;
  }
  // The string is read in place, straight into the member.
  member.emplace();
  reader.read_string(*member);
}

// The line's members, or nullopt when it is not one JSON object.
std::optional<LineMembers> read_line_members(std::string_view line) {
  LineMembers members;
  // Any malformed JSON throws ReadFailure, and the whole line is then ignored.
  try {
    json::Reader reader(line);
    // Arrays, strings and other non-objects are not event lines.
    if (reader.peek() != '{') return std::nullopt;
    reader.begin_object();
    std::string key;
    while (reader.next_key(key)) {
      if (key == "type") {
        read_string_member(reader, members.type);
      } else if (key == "text") {
        read_string_member(reader, members.text);
      } else if (key == "message") {
        read_string_member(reader, members.message);
      } else if (key == "remaining") {
        const char next = reader.peek();
        // Only a token that can start a number is read as one; null or a string resets
        // "remaining".
        if (next == '-' || (next >= '0' && next <= '9')) {
          members.remaining = as_remaining(reader.read_number());
        } else {
          reader.skip_value();
          members.remaining.reset();
        }
      } else {
        reader.skip_value();
      }
    }
    // finish runs inside the try, so whatever it rejects drops the whole line.
    reader.finish();
  } catch (const json::ReadFailure&) {
    return std::nullopt;
  }
  return members;
}

}  // namespace

std::string chat_refusal_message(long status, const std::optional<std::string>& body) {
  if (body) {
    auto parsed = json::parse(*body);
    if (parsed) {
      const json::Value* message = parsed->find("message");
      if (message != nullptr && message->is_string()) return message->as_string();
    }
  }
  // Without a usable message, 401 asks the user to sign in and every other status reads as
  // unavailable.
  return std::string(status == 401 ? kChatSignIn : kChatUnavailable);
}

std::string chat_request_body(std::string_view messages_json, std::string_view vitals_json) {
  auto messages = json::parse(messages_json);
  auto vitals = json::parse(vitals_json);
  json::Object body;
  // An unparseable text becomes a default json::Value instead of failing the body.
  body.emplace("messages", messages ? std::move(*messages) : json::Value());
  body.emplace("vitals", vitals ? std::move(*vitals) : json::Value());
  return json::to_text(json::Value(std::move(body)));
}

bool ChatStreamReader::feed(std::string_view chunk) {
  // Once closed, the reader ignores every chunk and keeps answering false.
  if (finished_) return false;
  // Counts every byte, line feeds included, so the cap can cut a stream off mid-line.
  answer_bytes_ += chunk.size();
  if (answer_bytes_ > kMaxAnswerBytes) {
    buffer_.clear();
    cut_off(Overflow::answer_bytes);
    return false;
  }
  // Only the new bytes can hold a line feed not seen before.
  std::size_t scan = buffer_.size();
  // `scan` was taken before the append, so the search starts at the first new byte.
  buffer_.append(chunk);
  std::size_t start = 0;
  bool overlong = false;
  for (;;) {
    const std::size_t lf = buffer_.find('\n', scan);
    if (lf == std::string::npos) break;
    // The length excludes the line feed and is checked before the line is handled: 1 MiB + 1 bytes
    // is overlong.
    if (lf - start > kMaxLineBytes) {
      overlong = true;
      break;
    }
    handle_line(std::string_view(buffer_).substr(start, lf - start));
    start = lf + 1;
    scan = start;
    // An error line or the event cap closed the exchange, so later lines in the buffer are
    // dropped.
    if (finished_) {
      buffer_.clear();
      return false;
    }
  }
  // Only the unfinished tail stays buffered for the next chunk.
  buffer_.erase(0, start);
  // A tail over the cap is caught even before its line feed arrives.
  if (overlong || buffer_.size() > kMaxLineBytes) {
    buffer_.clear();
    cut_off(Overflow::line);
    return false;
  }
  return true;
}

std::string ChatStreamReader::overflow_text() const {
  switch (overflow_) {
    case Overflow::none: break;
    case Overflow::line: return "a line of the answer is over " + std::to_string(kMaxLineBytes) + " bytes";
    case Overflow::answer_bytes: return "the answer is over " + std::to_string(kMaxAnswerBytes) + " bytes";
    case Overflow::answer_events: return "the answer is over " + std::to_string(kMaxAnswerEvents) + " events";
  }
  return {};
}

void ChatStreamReader::cut_off(Overflow why) {
  overflow_ = why;
  // overflow_ is set before the closing event is sent.
  close(VitalsChatEvent::error(std::string(kChatCutOff)));
}

void ChatStreamReader::end_of_stream() {
  if (finished_) return;
  buffer_.clear();
  // "done" carries `remaining_`, which may be nullopt. A stream that ends without a "done" line
  // counts as cut off.
  close(done_seen_ ? VitalsChatEvent::done(remaining_) : VitalsChatEvent::error(std::string(kChatCutOff)));
}

void ChatStreamReader::broke() {
  if (finished_) return;
  buffer_.clear();
  // A break discards an earlier "done"; the exchange is reported as cut off.
  close(VitalsChatEvent::error(std::string(kChatCutOff)));
}

void ChatStreamReader::close(const VitalsChatEvent& event) {
  // finished_ is set first, so the reader counts as closed by the time the sink runs.
  finished_ = true;
  if (sink_) sink_(event);
}

void ChatStreamReader::handle_line(std::string_view bytes) {
  std::string repaired;
  // Trimming comes after the repair, so the trim sees only valid UTF-8. Blank lines are skipped.
  const std::string_view line = text::trim(decode_lossy(bytes, repaired), text::Space::unicode);
  if (line.empty()) return;
  auto members = read_line_members(line);
  // A line with no string "type" is ignored without ending the exchange.
  if (!members || !members->type) return;
  const std::string& kind = *members->type;
  if (kind == "delta") {
    // A delta without text sends nothing and does not count toward the event cap.
    if (!members->text) return;
    // The 50,001st delta cuts the answer off.
    if (++answer_events_ > kMaxAnswerEvents) {
      cut_off(Overflow::answer_events);
      return;
    }
    if (sink_) sink_(VitalsChatEvent::delta(std::move(*members->text)));
  } else if (kind == "done") {
    // "done" does not close the exchange. A later "done" replaces `remaining_`, and a later error
    // line still closes with an error.
    done_seen_ = true;
    remaining_ = members->remaining;
  } else if (kind == "error") {
    // An error line without a string message uses the generic text. Any other type is ignored.
    close(VitalsChatEvent::error(members->message ? std::move(*members->message) : std::string(kChatHavingAMoment)));
  }
}

}  // namespace vyk::orvan
