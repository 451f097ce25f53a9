// The assistant's answer as it streams in: newline-delimited JSON cut into
// lines as bytes arrive, each line turned into at most one VitalsChatEvent,
// and exactly one closing event ("done" or "error") per exchange. Also the
// texts of the exchanges that never stream. Pure;
// one ChatStreamReader per exchange, not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/page_records.hpp"

namespace vyk::orvan {

inline constexpr std::string_view kChatUnreachable = "Can't reach the assistant — check your connection.";
inline constexpr std::string_view kChatSignIn = "Sign in to VYK ZELT to use the assistant.";
inline constexpr std::string_view kChatUnavailable = "The assistant is unavailable right now.";
inline constexpr std::string_view kChatHavingAMoment = "The assistant is having a moment.";
inline constexpr std::string_view kChatCutOff = "The answer was cut off. Try again.";

// The message of the error event for a refusal (a status outside 2xx): the
// body's string member "message" when the body is a JSON object holding
// one, else the text for the status. `body` is nullopt when it could not be
// read.
std::string chat_refusal_message(long status, const std::optional<std::string>& body);

// The request body {"messages":...,"vitals":...} from the two arguments'
// JSON texts, written compactly with object keys in ascending order at every
// depth. The texts must each hold one JSON value.
std::string chat_request_body(std::string_view messages_json, std::string_view vitals_json);

class ChatStreamReader {
 public:
  // A streamed line longer than this (without its line feed) ends the
  // exchange as cut off.
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
  // One answer is cut off once its stream passes this many bytes, or once it
  // has given this many "delta" events.
  static constexpr std::size_t kMaxAnswerBytes = std::size_t{4} << 20;
  static constexpr std::size_t kMaxAnswerEvents = 50'000;

  // Why the reader cut the exchange off itself.
  enum class Overflow { none, line, answer_bytes, answer_events };

  using EventSink = std::function<void(const records::VitalsChatEvent&)>;

  explicit ChatStreamReader(EventSink sink) : sink_(std::move(sink)) {}

  // Handles the bytes of one chunk: every line completed by it is handled at
  // once, in order. Returns false once the exchange is over (an "error"
  // line, an overlong line or an answer over its caps); later chunks are
  // ignored.
  bool feed(std::string_view chunk);

  // The stream ended normally: "done" with the remembered `remaining` when a
  // "done" line was seen, else the cut-off error. An unfinished last line
  // is dropped.
  void end_of_stream();

  // The stream broke (connection lost, deadline passed): the cut-off error,
  // even after a "done" line.
  void broke();

  bool finished() const { return finished_; }
  // Whether, and why, the exchange ended because of a cap.
  Overflow overflow() const { return overflow_; }
  // The log text of the overflow: "a line of the answer is over 1048576
  // bytes", "the answer is over 4194304 bytes" or "the answer is over 50000
  // events"; empty without one.
  std::string overflow_text() const;

 private:
  void handle_line(std::string_view bytes);
  void close(const records::VitalsChatEvent& event);
  void cut_off(Overflow why);

  EventSink sink_;
  std::string buffer_;
  bool done_seen_ = false;
  std::optional<std::int64_t> remaining_;
  bool finished_ = false;
  Overflow overflow_ = Overflow::none;
  std::size_t answer_bytes_ = 0;
  std::size_t answer_events_ = 0;
};

}  // namespace vyk::orvan
