// The assistant chat's commands against the stand-in service: the quota's
// answers, a stream that flows while a sign-in's session write is held, and
// through the dispatcher the channel's messages, its end and then the
// command's null answer.
#include "commands/chat_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "commands/command_table.hpp"
#include "fake_service/scripted_replies.hpp"
#include "json/record.hpp"
#include "orvan/chat_api.hpp"
#include "support/command_answers.hpp"
#include "support/service_fixture.hpp"

namespace vyk::commands {
namespace {

using namespace waited;  // NOLINT: the commands, each waited for

using fake::refusal;
using fake::ScriptedReply;
using fake::stream;

// ChatCommandsTest adds nothing of its own; it gives each test the ServiceTest fixture's scripted
// service, data directory, HTTP stack and make_client.
class ChatCommandsTest : public testing::ServiceTest {};

TEST_F(ChatCommandsTest, QuotaPassesTheServiceJsonOrAnswersTheFallback) {
  // Every refused or unreachable quota request resolves to this one object rather than rejecting:
  // the 401, 404 and 503 rows and the closed port below all expect it.
  const std::string fallback =
      R"({"authenticated":true,"remaining":null,"subscribed":false,"unavailable":true,"unlimited":true})";
  auto client = make_client();
  // A 200 body passes through as any JSON value, re-serialised with sorted keys: the first reply's
  // unlimited, assistantReady, remaining comes back as assistantReady, remaining, unlimited, and
  // the array passes unchanged.
  const std::vector<std::pair<ScriptedReply, bridge::Answer>> cases = {
      {refusal(200, R"({"unlimited":false,"assistantReady":true,"remaining":3})"),
       bridge::Answer::resolve_json(R"({"assistantReady":true,"remaining":3,"unlimited":false})")},
      {refusal(200, "[1,2]"), bridge::Answer::resolve_json("[1,2]")},
      {refusal(401, R"({"message":"x"})"), bridge::Answer::resolve_json(fallback)},
      {refusal(404, ""), bridge::Answer::resolve_json(fallback)},
      {refusal(503, "down"), bridge::Answer::resolve_json(fallback)},
  };
  for (const auto& [reply, answer] : cases) {
    // Each row scripts its reply just before the waited command runs, so the call sees that reply.
    service.script("GET", "/api/vyk-zelt/chat", reply);
    EXPECT_EQ(vitals_chat_quota(*client, service.url(), "rig-7"), answer) << answer.json;
  }
  // The rig id given as the third argument travels as the x-vyk-rig-id header; the first recorded
  // request is enough, since every row sends the same id.
  EXPECT_EQ(service.requests_to("/api/vyk-zelt/chat").at(0).header("x-vyk-rig-id"), "rig-7");
  EXPECT_EQ(vitals_chat_quota(*client, testing::closed_port_url(), "rig-7"), bridge::Answer::resolve_json(fallback));

  // A 200 whose body is not JSON is the one case that rejects; the text is a JSON string, hence
  // the leading quote in the prefix.
  service.script("GET", "/api/vyk-zelt/chat", refusal(200, "<html>"));
  auto unreadable = vitals_chat_quota(*client, service.url(), "rig-7");
  EXPECT_FALSE(unreadable.ok);
  EXPECT_TRUE(unreadable.json.starts_with("\"could not read chat quota: ")) << unreadable.json;
}

// A sign-in whose session.json write is held, as by a disk whose flush
// takes seconds: the write holds one thread of the delivery lane, the chat
// streams to its end meanwhile, and the sign-in answers once the file is
// written.
TEST_F(ChatCommandsTest, AHeldSessionWriteDuringSignInStopsNoStream) {
  // Every task on the session lane blocks on this future until the test opens it after taking its
  // readings; a shared_future lets each queued copy wait on it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Shared pointers keep the promise and the flag alive in the copies queued on the lane;
  // call_once stops a second session write from setting the promise again, which would throw.
  auto write_reached = std::make_shared<std::promise<void>>();
  auto reached_once = std::make_shared<std::once_flag>();
  orvan::OrvanClientSettings settings{service.url(), data.path(), orvan::default_user_agent(), std::chrono::seconds(30),
                                      &http};
  // Each session write is posted to the fixture's delivery lane wrapped in a wait, so a held write
  // occupies one delivery thread and the chat stream below must be delivered by the others.
  settings.session_lane = [this, released, write_reached, reached_once](std::function<void()> task) {
    http.delivery_lane()([task = std::move(task), released, write_reached, reached_once] {
      std::call_once(*reached_once, [&] { write_reached->set_value(); });
      released.wait();
      task();
    });
  };
  auto created = orvan::OrvanClient::create(std::move(settings));
  ASSERT_TRUE(created.ok());
  auto client = created.value();

  auto signed_in = std::make_shared<std::promise<bridge::Answer>>();
  auto sign_in_answer = signed_in->get_future();
  // The callback form of login, not the waited one, so the test goes on while the sign-in is held.
  commands::login(*client, fake::kDemoEmail, fake::kDemoPassword,
                  [signed_in](bridge::Answer answer) { signed_in->set_value(std::move(answer)); });
  // Once this returns, the sign-in's session write is parked at the gate, before any chat request
  // exists.
  write_reached->get_future().get();

  std::vector<std::string> chunks;
  std::vector<std::string> expected;
  // Thirty deltas and a done line, each sent newline-terminated; the expected events are the same
  // lines without the newline, since each event is re-serialised compactly and must match the text
  // sent.
  for (int i = 0; i < 30; ++i) {
    const std::string delta = R"({"type":"delta","text":")" + std::to_string(i) + R"("})";
    chunks.push_back(delta + "\n");
    expected.push_back(delta);
  }
  chunks.push_back("{\"type\":\"done\",\"remaining\":1}\n");
  expected.push_back(R"({"type":"done","remaining":1})");
  service.script("POST", "/api/vyk-zelt/chat", stream(chunks, 2));
  auto events = std::make_shared<std::vector<std::string>>();
  auto ended = std::make_shared<std::promise<void>>();
  orvan::stream_chat(
      *client, service.url(), "rig-7", "null", "null",
      [events](const records::VitalsChatEvent& e) { events->push_back(json::to_compact(e)); },
      [ended] { ended->set_value(); });
  // The deadline only guards against a hang; the write is released whatever
  // happens, so the test ends.
  const bool stream_ended = ended->get_future().wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  // A zero wait only polls: the sign-in must still be unanswered while its write is held.
  const bool answered_early = sign_in_answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  // session_text reads session.json as it is now; "(none)" means no file has been written yet.
  const std::string session_while_held = session_text();
  // The gate is opened before any ASSERT, so an early return cannot leave a lane thread blocked
  // for good.
  release.set_value();

  ASSERT_TRUE(stream_ended) << "the stream waited for the session write";
  EXPECT_EQ(*events, expected);
  EXPECT_FALSE(answered_early) << "the sign-in answers after its session is stored";
  EXPECT_EQ(session_while_held, "(none)");
  // get blocks until the released write has finished and the sign-in has answered.
  EXPECT_TRUE(sign_in_answer.get().ok);
  // A new SessionStore reads the file from disk, showing the user was written there and not only
  // held in memory.
  auto stored = orvan::SessionStore(data.path()).load();
  ASSERT_TRUE(stored && stored->user) << session_text();
  EXPECT_EQ(stored->user->id, "usr_demo");
}

// Through the dispatcher, with one ordered sink standing in for the page's
// queue: every message, the channel's end, then the answer.
TEST_F(ChatCommandsTest, EventsReachTheChannelBeforeTheNullAnswer) {
  // The sink and the answer callback run on other threads, so the mutex guards both envelopes and
  // done.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> envelopes;
  bool done = false;
  bridge::PageSink sink = [&](std::string envelope) {
    std::lock_guard lock(mutex);
    envelopes.push_back(std::move(envelope));
  };
  bridge::Dispatcher dispatcher;
  const std::string url = service.url();
  // The chat settings hold the client plus the URL, rig id and key the command sends with.
  add_commands(dispatcher, {.chat = {make_client(), {url, "rig-7", "key"}}});

  // The second chunk holds two lines, so the reader must split lines within one chunk to yield
  // both the b delta and done.
  service.script(
      "POST", "/api/vyk-zelt/chat",
      stream({"{\"type\":\"delta\",\"text\":\"a\"}\n", "{\"type\":\"delta\",\"text\":\"b\"}\n{\"type\":\"done\"}\n"},
             10));
  // Each call resets done, dispatches, and waits up to two minutes for the answer; the answer goes
  // through the same sink first, so its place among the channel messages is recorded.
  auto call = [&](std::string args) {
    done = false;
    bridge::CommandCall c{"vitals_chat", std::move(args),
                          [&](bridge::Answer answer) {
                            sink(answer.ok ? "resolve " + answer.json : "reject " + answer.json);
                            std::lock_guard lock(mutex);
                            done = true;
                            answered.notify_all();
                          },
                          sink};
    // ASSERT inside the lambda returns from the lambda only; the size checks after the call then
    // fail.
    ASSERT_TRUE(dispatcher.dispatch(std::move(c)));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(120), [&] { return done; }));
  };
  // The onEvent value names channel 9; its messages are numbered from 0 in arrival order.
  call(R"({"messages":[{"role":"user","content":"hi"}],"vitals":{},"onEvent":"__CHANNEL__:9"})");
  ASSERT_EQ(envelopes.size(), 5u);
  EXPECT_NE(envelopes[0].find(R"("index":0,"message":{"type":"delta","text":"a"})"), std::string::npos) << envelopes[0];
  EXPECT_NE(envelopes[1].find(R"("index":1,"message":{"type":"delta","text":"b"})"), std::string::npos);
  // A done event without remaining is sent on with remaining null.
  EXPECT_NE(envelopes[2].find(R"("index":2,"message":{"type":"done","remaining":null})"), std::string::npos);
  // The channel's end takes the next index, 3, after the three messages, and the null answer comes
  // last.
  EXPECT_NE(envelopes[3].find(R"("index":3,"end":true)"), std::string::npos) << envelopes[3];
  EXPECT_EQ(envelopes[4], "resolve null");

  // A missing channel is an argument error: nothing is sent to the service.
  envelopes.clear();
  call(R"({"messages":null,"vitals":null})");
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_TRUE(envelopes[0].starts_with("reject \"invalid args `onEvent` for command `vitals_chat`")) << envelopes[0];
  // The count is still one, from the first call.
  EXPECT_EQ(service.requests_to("/api/vyk-zelt/chat").size(), 1u);
}

}  // namespace
}  // namespace vyk::commands
