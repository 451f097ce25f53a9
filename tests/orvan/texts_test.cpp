// The client's texts: error display and debug forms, status lines, reply
// bodies decoded and cut for quoting, a finished reply as text or its
// error, and the test deadline variable.
#include <gtest/gtest.h>

#include "config/program_config.hpp"
#include "orvan/body_text.hpp"
#include "orvan/client_error.hpp"
#include "orvan/reply_text.hpp"
#include "orvan/status_text.hpp"

namespace vyk::orvan {
namespace {

// The display form is for users. The debug form quotes the message and escapes inner quotes, so
// bad "pw" becomes "bad \"pw\"" inside AuthFailed(...). An API error joins status and message with
// an em dash even when the message is empty.
TEST(ClientErrorText, DisplayAndDebugForms) {
  struct Case {
    ClientError error;
    std::string display;
    std::string debug;
  };
  const Case cases[] = {
      {ClientError::http("Couldn't connect"), "HTTP error: Couldn't connect", "Http(\"Couldn't connect\")"},
      {ClientError::auth_failed("bad \"pw\""), "authentication failed: bad \"pw\"", "AuthFailed(\"bad \\\"pw\\\"\")"},
      {ClientError::not_logged_in(), "not logged in", "NotLoggedIn"},
      {ClientError::api_error(502, ""), "API error: 502 \u2014 ", "ApiError { status: 502, msg: \"\" }"},
      {ClientError::api_error(404, "nope"), "API error: 404 \u2014 nope", "ApiError { status: 404, msg: \"nope\" }"},
      {ClientError::parse_error("EOF"), "parse error: EOF", "ParseError(\"EOF\")"},
      {ClientError::io_error("Permission denied"), "io error: Permission denied", "IoError(\"Permission denied\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_client_error(c.error), c.display);
    EXPECT_EQ(debug_client_error(c.error), c.debug);
  }
}

// Status codes are padded to three digits, so 99 becomes "099". A code with no registered phrase
// gets "<unknown status code>". is_success holds from 200 to 299 inclusive.
TEST(StatusText, RegisteredPhraseOrUnknown) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(99), "099 <unknown status code>");
  EXPECT_TRUE(is_success(200) && is_success(299));
  EXPECT_FALSE(is_success(199) || is_success(300));
}

// The charset parameter is matched without regard to case, may be quoted, and may be an alias such
// as latin1. With no charset, or an unknown one, the bytes are read as UTF-8, so the lone 0xE9
// becomes U+FFFD.
TEST(BodyText, DecodesByDeclaredCharsetAndReplacesBadBytes) {
  EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\u00e9");
  EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; Charset=\"latin1\""), "caf\u00e9");
  EXPECT_EQ(decode_body_text("caf\xE9", "application/json"), "caf\uFFFD");
  EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; charset=no-such-charset"), "caf\uFFFD");
  EXPECT_EQ(decode_body_text("ok \u00e9", ""), "ok \u00e9");
}

// first_code_points counts code points, not bytes: 300 two-byte é give 600 bytes. quoted_reply
// cuts to kQuotedReplyCodePoints and appends an ellipsis only when the reply is longer.
TEST(BodyText, CutsByCodePointsNotBytes) {
  std::string wide;
  for (int i = 0; i < 400; ++i) wide += "\u00e9";  // two bytes each
  EXPECT_EQ(first_code_points(wide, 300).size(), 600u);
  EXPECT_EQ(first_code_points("short", 300), "short");

  std::string long_reply(kQuotedReplyCodePoints + 5, 'a');
  EXPECT_EQ(quoted_reply(long_reply), std::string(kQuotedReplyCodePoints, 'a') + "\u2026");
  EXPECT_EQ(quoted_reply("whole"), "whole");
}

// Text comes only from a complete reply with a 2xx status; 204 counts. An incomplete reply gives
// an HTTP error carrying the response's error, even with status 500. A complete reply with any
// other status, 300 included, gives an API error with its body decoded and quoted.
TEST(ReplyText, TextOnlyForAWholeSuccessfulReply) {
  using Outcome = HttpResponse::Outcome;
  // Every built reply declares ISO-8859-1, so the decoding mode decides how 0xE9 comes out. Only
  // incomplete outcomes get an error text.
  const auto response = [](Outcome outcome, std::uint16_t status, std::string body) {
    HttpResponse r;
    r.outcome = outcome;
    r.status = status;
    r.content_type = "text/plain; charset=ISO-8859-1";
    r.body = std::move(body);
    r.error = outcome == Outcome::complete ? "" : "connection reset";
    return r;
  };
  const std::string long_body(kQuotedReplyCodePoints + 1, 'x');
  struct Case {
    const char* name;
    HttpResponse response;
    ReplyDecoding decoding;
    ClientResult<std::string> expected;
  };
  const Case cases[] = {
      {"not sent", response(Outcome::not_sent, 0, ""), ReplyDecoding::utf8, ClientError::http("connection reset")},
      {"body cut, refusal", response(Outcome::body_failed, 500, "par"), ReplyDecoding::utf8,
       ClientError::http("connection reset")},
      {"2xx as UTF-8", response(Outcome::complete, 200, "caf\xE9"), ReplyDecoding::utf8, std::string("caf\uFFFD")},
      {"2xx by its charset", response(Outcome::complete, 204, "caf\xE9"), ReplyDecoding::declared_charset,
       std::string("caf\u00e9")},
      {"refusal with a body", response(Outcome::complete, 404, "caf\xE9"), ReplyDecoding::declared_charset,
       ClientError::api_error(404, "caf\u00e9")},
      {"refusal, empty body", response(Outcome::complete, 300, ""), ReplyDecoding::utf8,
       ClientError::api_error(300, "")},
      {"refusal, long body", response(Outcome::complete, 502, long_body), ReplyDecoding::utf8,
       ClientError::api_error(502, quoted_reply(long_body))},
  };
  for (const auto& c : cases) {
    auto text = reply_text(c.response, c.decoding);
    // Comparing success first makes the dereference or error() below valid.
    ASSERT_EQ(text.ok(), c.expected.ok()) << c.name;
    if (text) {
      EXPECT_EQ(*text, *c.expected) << c.name;
    } else {
      EXPECT_EQ(text.error(), c.expected.error()) << c.name;
    }
  }
}

// Only positive whole decimal milliseconds are accepted. Empty, zero, negative, fractional,
// suffixed, space-led and null inputs give no deadline.
TEST(TestDeadline, OnlyWholeMillisecondsAboveZero) {
  EXPECT_EQ(config::parse_deadline_ms("250"), std::chrono::milliseconds(250));
  for (const char* bad : {"", "0", "-5", "1.5", "12ms", " 3"}) EXPECT_FALSE(config::parse_deadline_ms(bad)) << bad;
  EXPECT_FALSE(config::parse_deadline_ms(nullptr));
}

}  // namespace
}  // namespace vyk::orvan
