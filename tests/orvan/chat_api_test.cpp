// The assistant chat's stream against scripted replies of the stand-in
// service: the events and texts of each exchange, in order, whatever the
// way the reply breaks, is cut or refused.
#include "orvan/chat_api.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>

#include "fake_service/scripted_replies.hpp"
#include "json/record.hpp"
#include "support/log_capture.hpp"
#include "support/service_fixture.hpp"

namespace vyk::orvan {
namespace {

using fake::refusal;
using fake::ScriptedReply;
using fake::stream;

// The exact closing event expected whenever a stream ends without a complete done line, whether it
// was cut, timed out, overlong or empty.
constexpr const char* kCutOff = R"({"type":"error","message":"The answer was cut off. Try again.","quota":false})";

// Builds the expected error event through the same record type and compact serialiser that the
// recorded events go through, so strings compare byte for byte.
std::string error_event(const std::string& message) {
  return json::to_compact(records::VitalsChatEvent::error(message));
}

// The chat's events, in order, once the exchange has ended.
void waited_stream_chat(OrvanClient& client, std::string_view base, std::string_view rig, std::string_view messages,
                        std::string_view vitals, const ChatEventSink& sink) {
  // The end callback holds its own share of the promise, so the promise lives however late the
  // callback runs. get() blocks until stream_chat reports the exchange over, and by then every
  // event has reached the sink.
  auto ended = std::make_shared<std::promise<void>>();
  stream_chat(client, base, rig, messages, vitals, sink, [ended] { ended->set_value(); });
  ended->get_future().get();
}

class ChatApiTest : public testing::ServiceTest {
 protected:
  // Runs one exchange against the scripted service as rig rig-7 and returns each event as compact
  // JSON in arrival order. Messages and vitals default to the JSON text null.
  std::vector<std::string> chat(const std::shared_ptr<OrvanClient>& on, std::string_view messages = "null",
                                std::string_view vitals = "null") {
    std::vector<std::string> events;
    waited_stream_chat(*on, service.url(), "rig-7", messages, vitals,
                       [&](const records::VitalsChatEvent& e) { events.push_back(json::to_compact(e)); });
    return events;
  }
  std::vector<std::string> chat() { return chat(make_client()); }
};

TEST_F(ChatApiTest, ScriptedStreamsGiveTheirEventsInOrder) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::vector<std::string> events;
  };
  // Blank, non-JSON, data:-prefixed and unknown-type lines are skipped. A done line is held back
  // until the stream ends, so later deltas still come first. A final line without its line feed
  // counts as missing. A refusal's body message wins only when it is a string.
  const std::vector<Case> cases = {
      {"lines split across reads, CRLF, blank, not JSON, unknown type, done with remaining",
       stream({"{\"type\":\"delta\",\"te", "xt\":\"Your GPU \"}\r\n\n   \n{\"ty",
               "pe\":\"delta\",\"text\":\"is fine.\"}\n",
               "data: {\"type\":\"delta\",\"text\":\"x\"}\nnot json\n{\"type\":\"tool\",\"text\":\"x\"}\n",
               "{\"type\":\"done\",\"remaining\":4}\n"},
              20),
       {R"({"type":"delta","text":"Your GPU "})", R"({"type":"delta","text":"is fine."})",
        R"({"type":"done","remaining":4})"}},
      {"done without remaining, then more deltas",
       stream({"{\"type\":\"done\"}\n{\"type\":\"delta\",\"text\":\"a\"}\n"}),
       {R"({"type":"delta","text":"a"})", R"({"type":"done","remaining":null})"}},
      {"a last line without its line feed is dropped",
       stream({"{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"done\",\"remaining\":2}"}),
       {R"({"type":"delta","text":"a"})", kCutOff}},
      {"error mid-stream stops reading",
       stream({"{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"error\"}\n{\"type\":\"delta\",\"text\":\"b\"}\n"
               "{\"type\":\"done\"}\n"}),
       {R"({"type":"delta","text":"a"})", error_event("The assistant is having a moment.")}},
      {"an empty 2xx stream", stream({}), {kCutOff}},
      {"401 with a message", refusal(401, R"({"message":"Chat needs a plan"})"), {error_event("Chat needs a plan")}},
      {"401 without one", refusal(401, ""), {error_event("Sign in to VYK ZELT to use the assistant.")}},
      {"500 whose message is a number",
       refusal(500, R"({"message":3})"),
       {error_event("The assistant is unavailable right now.")}},
  };
  // Each case rescripts the same route just before its chat() call, so every call reads exactly
  // that case's reply.
  for (const auto& c : cases) {
    service.script("POST", "/api/vyk-zelt/chat", c.reply);
    EXPECT_EQ(chat(), c.events) << c.name;
  }
  // One request per case. The first shows the body nests the raw messages and vitals text under
  // sorted keys and sends the rig id and JSON content type.
  const auto sent = service.requests_to("/api/vyk-zelt/chat");
  ASSERT_EQ(sent.size(), cases.size());
  EXPECT_EQ(sent[0].body, R"({"messages":null,"vitals":null})");
  EXPECT_EQ(sent[0].header("x-vyk-rig-id"), "rig-7");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
}

TEST_F(ChatApiTest, BreaksDeadlinesAndOverlongLinesEndAsCutOff) {
  // Captures debug-level lines so the broken-stream reports from the three cases below can be
  // counted.
  testing::LogCapture log("debug");
  // The connection closes before "done".
  ScriptedReply cut;
  cut.body = "{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"done\"}\n";
  cut.body_size = 4096;
  // body_size of 4096 exceeds the scripted body, and cut_after 28 ends the connection right after
  // the first line's 28 bytes, its line feed included. Only the first delta arrives, then the
  // cut-off.
  cut.cut_after = 28;
  service.script("POST", "/api/vyk-zelt/chat", cut);
  EXPECT_EQ(chat(), (std::vector<std::string>{R"({"type":"delta","text":"a"})", kCutOff}));

  // The client's deadline passes while the answer still streams.
  ScriptedReply unfinished = stream({"{\"type\":\"delta\",\"text\":\"1\"}\n"});
  // The service sends its one chunk and then holds the connection open, so only the client's
  // 3-second deadline ends the exchange.
  unfinished.stall_after_chunks = true;
  service.script("POST", "/api/vyk-zelt/chat", unfinished);
  EXPECT_EQ(chat(make_client({}, std::chrono::seconds(3))),
            (std::vector<std::string>{R"({"type":"delta","text":"1"})", kCutOff}));

  // A 2 MiB line: the delta before it, then the cut-off, without reading the rest.
  service.script("POST", "/api/vyk-zelt/chat",
                 stream({"{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"delta\",\"text\":\"" +
                         std::string(2u << 20, 'z') + "\"}\n{\"type\":\"done\"}\n"}));
  // 2u << 20 is 2 MiB, past the reader's line cap, so the exchange ends with the cut-off and the
  // done line behind it is never reached.
  EXPECT_EQ(chat(), (std::vector<std::string>{R"({"type":"delta","text":"a"})", kCutOff}));

  const auto lines = log.entries();
  // Each of the three failures above must log exactly one debug line starting with this text.
  auto broke = std::count_if(lines.begin(), lines.end(), [](const testing::LogLine& l) {
    return l.level == "DEBUG" && l.message.starts_with("vitals chat stream broke: ");
  });
  EXPECT_EQ(broke, 3);
}

// The stream's error line ends the call at once, though the service then
// stalls without closing: the error event, nothing after it, and the call
// over while the service still holds the stream (the page keeps the chat's
// input disabled until then). The client's deadline is far away.
TEST_F(ChatApiTest, AnErrorLineEndsTheCallAtOnceWhateverTheServiceDoesNext) {
  ScriptedReply stalls = stream({"{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"error\",\"message\":\"busy\"}\n"});
  stalls.stall_after_chunks = true;
  service.script("POST", "/api/vyk-zelt/chat", stalls);
  // A ten-minute deadline means that only the error line, not a timeout, can end the call within
  // the two-minute wait below.
  auto client = make_client({}, std::chrono::minutes(10));
  std::vector<std::string> events;
  auto ended = std::make_shared<std::promise<void>>();
  stream_chat(
      *client, service.url(), "rig-7", "null", "null",
      [&events](const records::VitalsChatEvent& e) { events.push_back(json::to_compact(e)); },
      [ended] { ended->set_value(); });
  // The guard only stops a hang; the service lets go only after it.
  const bool over = ended->get_future().wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  // Stalls are released after the wait whatever its outcome, so the service lets go of the stream
  // even when the assertion below fails.
  service.release_stalls();
  ASSERT_TRUE(over);
  EXPECT_EQ(events, (std::vector<std::string>{R"({"type":"delta","text":"a"})", error_event("busy")}));
}

TEST_F(ChatApiTest, ALineCutAtEveryBytePositionGivesTheSameEvents) {
  // The universal character name and the explicit bytes C3 A9 both encode é, so a cut can fall
  // inside either character. The CRLF gives another split point, between \r and \n.
  const std::string body = "{\"type\":\"delta\",\"text\":\"h\u00e9\xC3\xA9\"}\r\n{\"type\":\"done\",\"remaining\":1}\n";
  const std::vector<std::string> expected = {"{\"type\":\"delta\",\"text\":\"h\xC3\xA9\xC3\xA9\"}",
                                             R"({"type":"done","remaining":1})"};
  auto client = make_client();
  // One client is reused across every split from byte 1 to size minus 1, each giving two chunks,
  // so each split inside a character, a key or the CRLF is covered.
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    service.script("POST", "/api/vyk-zelt/chat", stream({body.substr(0, cut), body.substr(cut)}, 1));
    ASSERT_EQ(chat(client), expected) << "cut at " << cut;
  }
}

TEST_F(ChatApiTest, TheStandInServiceStreamsADemoAnswer) {
  // No reply is scripted here, so the route answers with its demo reply built from the vitals
  // sent. The GPU's 71.6 shows as 72 after rounding, and the integer 48 stays 48.
  auto events = chat(make_client(), R"([{"role":"user","content":"hot?"}])", R"({"gpuTempC":71.6,"cpuTempC":48})");
  ASSERT_GT(events.size(), 10u);
  EXPECT_EQ(events.back(), R"({"type":"done","remaining":null})");
  std::string text;
  // Every event but the last must be a delta. std::get throws on any other kind, which fails the
  // test.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    auto event = json::from_json<records::VitalsChatEvent>(events[i]);
    ASSERT_TRUE(event) << events[i];
    text += std::get<records::VitalsChatEvent::Delta>(event->event).text;
  }
  EXPECT_TRUE(text.starts_with("Here is what I see on this rig. The GPU reads **72°C** and the CPU **48°C**.")) << text;
}

TEST_F(ChatApiTest, UnreachableServiceSendsTheConnectionError) {
  testing::LogCapture log("debug");
  std::vector<std::string> events;
  // The URL names a closed port, so the connection itself fails. That gives a single connection
  // error event and an unreachable log line, not the cut-off.
  waited_stream_chat(*make_client(), testing::closed_port_url(), "rig-7", "[]", "{}",
                     [&](const records::VitalsChatEvent& e) { events.push_back(json::to_compact(e)); });
  EXPECT_EQ(events, std::vector<std::string>{error_event("Can't reach the assistant — check your connection.")});
  EXPECT_TRUE(log.contains("vitals chat unreachable: "));
}

}  // namespace
}  // namespace vyk::orvan
