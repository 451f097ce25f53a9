/*
 * Drives ChatStreamReader directly with bytes, whole or cut into chunks, and compares the compact
 * JSON of each event it hands its sink. The tests cover which lines become events, how done,
 * errors and breaks close an exchange, and how lines and whole answers are capped. feed returns
 * false once the exchange is over. end_of_stream closes a stream that stopped early and adds
 * nothing after a closing event. The refusal-message and request-body helpers are checked on their
 * own.
 */
#include "orvan/chat_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"

namespace vyk::orvan {
namespace {

// Every event of one exchange, as the page would receive it.
struct Recorder {
  std::vector<std::string> events;
  // events is declared before reader, so the vector is constructed before the sink that writes
  // into it exists.
  ChatStreamReader reader{[this](const records::VitalsChatEvent& e) { events.push_back(json::to_compact(e)); }};
};

// cuts holds ascending end offsets; {10} feeds bytes 0 to 9, then the rest. A false from feed
// means the exchange already closed, so the remaining bytes are never fed. end_of_stream runs only
// when every chunk was accepted.
std::vector<std::string> read_in_chunks(std::string_view stream, const std::vector<std::size_t>& cuts) {
  Recorder r;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    if (!r.reader.feed(stream.substr(from, cut - from))) return r.events;
    from = cut;
  }
  if (r.reader.feed(stream.substr(from))) r.reader.end_of_stream();
  return r.events;
}

// The lines dropped here are blank or whitespace-only lines, a data: prefix, non-JSON, an array, a
// non-string type or text, trailing text after the object, and an unknown type. Leading and
// trailing spaces around an object are allowed. The later done replaces the earlier one, and the
// final line lacks its feed.
const std::string kMixedStream =
    "{\"type\":\"delta\",\"text\":\"Temps \"}\n"
    "{\"type\":\"delta\",\"text\":\"look \\u00e9 \xC3\xA9\xE2\x82\xAC \"}\r\n"  // é twice and a euro sign
    "\n"
    "   \t \r\n"
    "data: {\"type\":\"delta\",\"text\":\"sse\"}\n"
    "not json\n"
    "[\"type\",\"delta\"]\n"
    "{\"type\":7,\"text\":\"x\"}\n"
    "{\"type\":\"delta\",\"text\":12}\n"
    "{\"type\":\"delta\",\"text\":\"\"}\n"
    "{\"text\":\"before\",\"meta\":{\"type\":\"x\",\"n\":[1,{}]},\"type\":\"delta\"}\n"  // any member order
    "{\"type\":\"delta\",\"text\":\"first\",\"text\":5}\n"  // a repeated key counts with its last value
    "{\"type\":\"delta\",\"text\":5,\"text\":\"last\"}\n"
    "{\"type\":\"done\",\"type\":\"delta\",\"text\":\"retyped\"}\n"
    "{\"type\":\"delta\",\"text\":\"trailing\"} x\n"
    "{\"type\":\"thinking\",\"text\":\"hidden\"}\n"
    "  {\"type\":\"done\",\"remaining\":5}  \n"
    "{\"type\":\"delta\",\"text\":\"fine\"}\n"
    "{\"type\":\"done\",\"remaining\":3}\n"
    "{\"type\":\"delta\",\"text\":\"!\"}\n"
    "{\"type\":\"delta\",\"text\":\"dropped: no line feed\"}";

const std::vector<std::string> kMixedEvents = {
    R"({"type":"delta","text":"Temps "})", "{\"type\":\"delta\",\"text\":\"look \xC3\xA9 \xC3\xA9\xE2\x82\xAC \"}",
    R"({"type":"delta","text":""})",       R"({"type":"delta","text":"before"})",
    R"({"type":"delta","text":"last"})",   R"({"type":"delta","text":"retyped"})",
    R"({"type":"delta","text":"fine"})",   R"({"type":"delta","text":"!"})",
    R"({"type":"done","remaining":3})",
};

TEST(ChatStreamReader, SameEventsWhereverTheStreamIsCut) {
  EXPECT_EQ(read_in_chunks(kMixedStream, {}), kMixedEvents);
  // A single cut at each position, then one chunk per byte, must give the same events as one read,
  // so line assembly cannot depend on where reads end.
  for (std::size_t cut = 1; cut < kMixedStream.size(); ++cut) {
    ASSERT_EQ(read_in_chunks(kMixedStream, {cut}), kMixedEvents) << "cut at " << cut;
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 1; i < kMixedStream.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(read_in_chunks(kMixedStream, every_byte), kMixedEvents);
}

TEST(ChatStreamReader, RemainingIsAnIntegerInRangeOrNull) {
  // remaining must be a JSON integer within the signed 64-bit range. A value one past the maximum,
  // 2^64, a fraction, an exponent or a quoted number each become null rather than failing the
  // event.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"5", "5"},
      {"-1", "-1"},
      {"0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "null"},
      {"18446744073709551616", "null"},
      {"5.0", "null"},
      {"1e2", "null"},
      {"\"5\"", "null"},
      {"null", "null"},
  };
  for (const auto& [written, expected] : cases) {
    const std::string stream = R"({"type":"done","remaining":)" + written + "}\n";
    EXPECT_EQ(read_in_chunks(stream, {}), std::vector<std::string>{R"({"type":"done","remaining":)" + expected + "}"})
        << written;
  }
  // Without a remaining key the done event still carries remaining as null.
  EXPECT_EQ(read_in_chunks("{\"type\":\"done\"}\n", {}),
            std::vector<std::string>{R"({"type":"done","remaining":null})"});
}

TEST(ChatStreamReader, ClosingEvents) {
  const std::string cut_off = R"({"type":"error","message":"The answer was cut off. Try again.","quota":false})";
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> events;
  };
  // An error line ends the exchange even after a done line, whose event is then never sent. A null
  // message is replaced by the generic text, and quota stays false.
  const std::vector<Case> cases = {
      {"empty stream", "", {cut_off}},
      {"done without its line feed",
       "{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"done\",\"remaining\":1}",
       {R"({"type":"delta","text":"a"})", cut_off}},
      {"error mid-stream ends the exchange",
       "{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"done\"}\n{\"type\":\"error\",\"message\":\"quota used up\"}\n"
       "{\"type\":\"delta\",\"text\":\"never\"}\n{\"type\":\"done\"}\n",
       {R"({"type":"delta","text":"a"})", R"({"type":"error","message":"quota used up","quota":false})"}},
      {"error without a message",
       "{\"type\":\"error\",\"message\":null}\n",
       {R"({"type":"error","message":"The assistant is having a moment.","quota":false})"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_in_chunks(c.stream, {}), c.events) << c.name;

  Recorder broken;
  broken.reader.feed("{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"done\",\"remaining\":2}\n");
  // broke() reports a transport failure after a done was read but not yet sent. That done is
  // dropped and the cut-off closes the exchange instead.
  broken.reader.broke();
  broken.reader.end_of_stream();  // nothing more after the closing event
  EXPECT_EQ(broken.events, (std::vector<std::string>{R"({"type":"delta","text":"a"})", cut_off}));
}

TEST(ChatStreamReader, LinesAreCappedAtOneMebibyte) {
  const std::string cut_off = R"({"type":"error","message":"The answer was cut off. Try again.","quota":false})";
  // A line of exactly the cap passes.
  const std::string prefix = R"({"type":"delta","text":")";
  // Padded so that, with its two closing characters, the line is exactly kMaxLineBytes long, not
  // counting its line feed.
  const std::string at_cap = prefix + std::string(ChatStreamReader::kMaxLineBytes - prefix.size() - 2, 'x') + "\"}";
  ASSERT_EQ(at_cap.size(), ChatStreamReader::kMaxLineBytes);
  Recorder fits;
  // While the line is still open and within the cap, every 16384-byte piece must be accepted.
  for (std::size_t i = 0; i < at_cap.size(); i += 16384) ASSERT_TRUE(fits.reader.feed(at_cap.substr(i, 16384)));
  ASSERT_TRUE(fits.reader.feed("\n{\"type\":\"done\"}\n"));
  fits.reader.end_of_stream();
  ASSERT_EQ(fits.events.size(), 2u);
  // The line was already compact, so the event's JSON is exactly as long as it.
  EXPECT_EQ(fits.events[0].size(), at_cap.size());

  // A 2 MiB line ends the exchange as soon as it passes the cap, in 16 KiB
  // reads or in one read holding its line feed.
  const std::string huge = "{\"type\":\"delta\",\"text\":\"a\"}\n" + prefix + std::string(2u << 20, 'y') + "\"}\n";
  Recorder streamed;
  std::size_t fed = 0;
  while (fed < huge.size() && streamed.reader.feed(std::string_view(huge).substr(fed, 16384))) fed += 16384;
  // fed counts only the accepted pieces. The reader must refuse within one piece past the 1 MiB
  // cap, plus slack for the first line, rather than taking in the whole 2 MiB line.
  EXPECT_LT(fed, (1u << 20) + 16384 + 64);
  EXPECT_EQ(streamed.reader.overflow(), ChatStreamReader::Overflow::line);
  EXPECT_EQ(streamed.events, (std::vector<std::string>{R"({"type":"delta","text":"a"})", cut_off}));
  // A single read holding the whole line and its feed ends the same way.
  EXPECT_EQ(read_in_chunks(huge, {}), (std::vector<std::string>{R"({"type":"delta","text":"a"})", cut_off}));
}

// One answer is capped as a whole, in bytes and in events, whatever its
// lines look like: an endless stream of lines just under the line cap, or of
// tiny deltas, ends with the cut-off error as soon as it passes a cap.
TEST(ChatStreamReader, OneAnswerIsCappedInBytesAndEvents) {
  const std::string cut_off = R"({"type":"error","message":"The answer was cut off. Try again.","quota":false})";
  struct Case {
    const char* name;
    std::string line;
    ChatStreamReader::Overflow overflow;
    std::size_t deltas;  // the delta events passed on before the cut
  };
  // A 900 KiB text keeps each line under the line cap, so only the answer's byte cap can stop it.
  // kMaxAnswerBytes / big_line.size() is the number of whole lines that fit before it.
  const std::string big_line = "{\"type\":\"delta\",\"text\":\"" + std::string(900 * 1024, 'b') + "\"}\n";
  const std::string tiny_line = "{\"type\":\"delta\",\"text\":\"abcde\"}\n";
  // Unknown-type lines give no event, so the byte cap must still count them, or such a stream
  // would never end.
  const std::string noise_line = "{\"type\":\"thinking\",\"text\":\"" + std::string(1000, 'n') + "\"}\n";
  const Case cases[] = {
      {"900 KiB lines", big_line, ChatStreamReader::Overflow::answer_bytes,
       ChatStreamReader::kMaxAnswerBytes / big_line.size()},
      {"5-character deltas", tiny_line, ChatStreamReader::Overflow::answer_events, ChatStreamReader::kMaxAnswerEvents},
      {"lines that give no event", noise_line, ChatStreamReader::Overflow::answer_bytes, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t deltas = 0;
    std::vector<std::string> closing;
    // Deltas are only counted, so the check holds whatever their text. Any other event is kept as
    // a closing one.
    ChatStreamReader reader([&](const records::VitalsChatEvent& e) {
      const std::string text = json::to_compact(e);
      if (text.starts_with(R"({"type":"delta")")) {
        ++deltas;
      } else {
        closing.push_back(text);
      }
    });
    std::size_t fed = 0;
    // Feeds the same line until the reader refuses. The assertion proves the refusal comes no
    // later than the answer's byte cap.
    while (reader.feed(c.line)) {
      fed += c.line.size();
      ASSERT_LE(fed, ChatStreamReader::kMaxAnswerBytes) << "still reading past the answer's cap";
    }
    reader.end_of_stream();  // changes nothing once the exchange is over
    EXPECT_EQ(reader.overflow(), c.overflow);
    EXPECT_EQ(deltas, c.deltas);
    EXPECT_EQ(closing, std::vector<std::string>{cut_off});
  }
}

TEST(ChatStreamReader, InvalidUtf8BecomesOneReplacementPerBrokenSequence) {
  // A euro sign cut short (E2 82), a stray continuation byte, an overlong C0.
  const std::string stream = "{\"type\":\"delta\",\"text\":\"a\xE2\x82z\x80q\xC0\"}\n{\"type\":\"done\"}\n";
  // Each broken sequence yields a single U+FFFD, bytes EF BF BD. The cut-short E2 82 pair gives
  // one replacement, not two, and the z and q after the broken sequences survive.
  EXPECT_EQ(read_in_chunks(stream, {}),
            (std::vector<std::string>{"{\"type\":\"delta\",\"text\":\"a\xEF\xBF\xBDz\xEF\xBF\xBDq\xEF\xBF\xBD\"}",
                                      R"({"type":"done","remaining":null})"}));
}

TEST(ChatRefusal, MessageFromTheBodyElseFromTheStatus) {
  struct Case {
    long status;
    std::optional<std::string> body;
    std::string message;
  };
  // A string message from a JSON object body is used, even an empty one. An empty, missing or HTML
  // body, an array, or a non-string message falls back by status: kChatSignIn for 401 and
  // kChatUnavailable for 500 and 429.
  const std::vector<Case> cases = {
      {401, R"({"message":"Your trial has ended"})", "Your trial has ended"},
      {401, "", std::string(kChatSignIn)},
      {401, "<html>no</html>", std::string(kChatSignIn)},
      {401, std::nullopt, std::string(kChatSignIn)},
      {500, R"({"message":5})", std::string(kChatUnavailable)},
      {503, R"({"message":""})", ""},
      {429, R"([{"message":"x"}])", std::string(kChatUnavailable)},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_refusal_message(c.status, c.body), c.message) << c.status;
}

TEST(ChatRequestBody, ForwardsBothValuesWithKeysSorted) {
  EXPECT_EQ(chat_request_body("null", "null"), R"({"messages":null,"vitals":null})");
  // Both arguments are parsed and rewritten compact, with object keys sorted at every depth. Array
  // order is kept, and the numbers here come out unchanged.
  EXPECT_EQ(
      chat_request_body(R"([{"role":"user","content":"hi"}])",
                        R"({"uptimeHours":2,"cpuTempC":51.5,"a":{"z":1,"b":-3}})"),
      R"({"messages":[{"content":"hi","role":"user"}],"vitals":{"a":{"b":-3,"z":1},"cpuTempC":51.5,"uptimeHours":2}})");
}

}  // namespace
}  // namespace vyk::orvan
