/*
 * Sends beats with send_heartbeat to a FakeOrvan and checks both the request that arrives and the
 * single DEBUG line each send logs. send_and_wait blocks on the completion callback, so every
 * check runs after the outcome is logged. Each case makes its own LogCapture to keep its lines
 * apart. The cases cover success and rejection by status, a redirect that is not followed, a body
 * that never arrives, failures before or during sending, and an empty key.
 */
#include <gtest/gtest.h>

#include <future>

#include "fake_service/fake_orvan.hpp"
#include "orvan/heartbeat_send.hpp"
#include "support/log_capture.hpp"

namespace vyk::orvan {
namespace {

using namespace std::chrono_literals;
using fake::FakeOrvan;
using fake::ScriptedReply;
using testing::LogCapture;

records::HeartbeatPayload sample_payload() {
  records::HeartbeatPayload payload;
  payload.rig_id = "rig-abc";
  payload.hostname = "rig-01";
  payload.app_version = "0.10.1";
  payload.phase = "idle";
  payload.gate = "off";
  return payload;
}

// The fake service accepts this key. Any other key gets 401, as one case below shows.
const std::string kKey = fake::kBuiltinHeartbeatKey;

// Sends one beat and waits until its outcome is logged.
void send_and_wait(HttpStack& http, const std::string& base_url, const std::string& key,
                   const records::HeartbeatPayload& payload, std::chrono::milliseconds deadline = kHeartbeatDeadline) {
  // The callback shares the promise, and get blocks until it fires, so a send that never calls
  // back hangs the test.
  auto logged = std::make_shared<std::promise<void>>();
  send_heartbeat(http, base_url, key, payload, deadline, [logged] { logged->set_value(); });
  logged->get_future().get();
}

// The single DEBUG line a send logged.
std::string outcome_line(const LogCapture& log) {
  const auto lines = log.messages("DEBUG");
  // Any count other than one shows as a count, so extra or missing logging fails with a readable
  // message.
  return lines.size() == 1 ? lines.front() : "(" + std::to_string(lines.size()) + " DEBUG lines)";
}

TEST(HeartbeatSend, PostsThePayloadWithTheKeyAndNothingOfTheSessionClient) {
  FakeOrvan service;
  HttpStack http;
  LogCapture log;
  const auto payload = sample_payload();

  // The base URL ends in "//" to show that trailing slashes do not reach the target.
  send_and_wait(http, service.url() + "//", kKey, payload);

  const auto beats = service.requests_to(fake::kHeartbeatPath);
  ASSERT_EQ(beats.size(), 1u);
  const auto& request = beats.front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/vyk-zelt/heartbeat");  // trailing slashes of the base URL are dropped
  EXPECT_EQ(request.header("x-vyk-zelt-key"), kKey);
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.body, json::to_compact(payload));
  // The beat is a bare request carrying only the key and the content type.
  for (const char* absent : {"cookie", "user-agent", "expect"}) EXPECT_FALSE(request.has_header(absent)) << absent;
  EXPECT_EQ(request.status, 204);
  EXPECT_EQ(outcome_line(log), "heartbeat ok");
}

TEST(HeartbeatSend, EachReplyStatusGivesItsLineAndIsNeverRetried) {
  struct Case {
    int status;
    std::string key;
    std::string expected;
  };
  // Status 0 scripts nothing and leaves the service's own 204. Every 2xx counts as ok. Anything
  // else is "rejected" with its reason phrase, or "<unknown status code>".
  const Case cases[] = {
      {0, kKey, "heartbeat ok"},  // the service's own answer, 204
      {200, kKey, "heartbeat ok"},
      {299, kKey, "heartbeat ok"},
      {0, "another-key", "heartbeat rejected: HTTP 401 Unauthorized"},
      {500, kKey, "heartbeat rejected: HTTP 500 Internal Server Error"},
      {503, kKey, "heartbeat rejected: HTTP 503 Service Unavailable"},
      {599, kKey, "heartbeat rejected: HTTP 599 <unknown status code>"},
  };
  FakeOrvan service;
  HttpStack http;
  std::size_t sent = 0;
  for (const auto& c : cases) {
    if (c.status != 0) service.script("POST", fake::kHeartbeatPath, {.status = c.status, .body = "{\"ok\":true}"});
    LogCapture log;
    send_and_wait(http, service.url(), c.key, sample_payload());
    // The count rises by exactly one per send, so a retry would show here.
    EXPECT_EQ(service.requests_to(fake::kHeartbeatPath).size(), ++sent) << c.expected;
    EXPECT_EQ(outcome_line(log), c.expected);
  }
}

TEST(HeartbeatSend, ARedirectIsNotFollowed) {
  FakeOrvan service;
  service.script("POST", fake::kHeartbeatPath, {.status = 307, .redirect_to = service.url() + "/elsewhere"});
  HttpStack http;
  LogCapture log;

  send_and_wait(http, service.url(), kKey, sample_payload());

  EXPECT_EQ(outcome_line(log), "heartbeat rejected: HTTP 307 Temporary Redirect");
  EXPECT_EQ(service.requests().size(), 1u);  // the key never goes where the redirect points
}

TEST(HeartbeatSend, AReplyWhoseBodyNeverComesStillCountsByItsHead) {
  FakeOrvan service;
  // The outcome comes from the status line alone, so the send ends without waiting for the held
  // body.
  service.script("POST", fake::kHeartbeatPath, {.status = 200, .stall_body = true});
  HttpStack http;
  LogCapture log;

  send_and_wait(http, service.url(), kKey, sample_payload());

  EXPECT_EQ(outcome_line(log), "heartbeat ok");
}

TEST(HeartbeatSend, FailuresToSendAreLoggedWithTheClientsError) {
  struct Case {
    const char* name;
    std::string base_url;
    std::string key;
    bool stall;
    std::string error_part;
    bool reaches_service;
  };
  FakeOrvan service;
  std::string refused_url;
  {
    // The service is destroyed at the closing brace, so its port then refuses connections.
    FakeOrvan gone;
    refused_url = gone.url();
  }
  const std::string no_scheme = "127.0.0.1:" + std::to_string(service.port());
  // A bad header value, a bad URL and a refused connection never reach the service. Only the
  // stalled reply arrives and then times out.
  const Case cases[] = {
      {"refused connection", refused_url, kKey, false, "Couldn't connect", false},
      {"stalled reply", service.url(), kKey, true, "timed out", true},
      {"line break in the key", service.url(), kKey + "\r\nX-Injected: yes", false, "invalid value for the header",
       false},
      {"URL without scheme", no_scheme, kKey, false, "invalid URL", false},
      {"other scheme", "file:///tmp", kKey, false, "invalid URL", false},
  };
  HttpStack http;
  for (const auto& c : cases) {
    // Holding the reply head makes the send run into its 3s deadline. release_stalls afterwards
    // frees the service for the next case.
    if (c.stall) service.script("POST", fake::kHeartbeatPath, {.stall_head = true});
    LogCapture log;
    const auto before = service.requests().size();

    // Long enough that only the stalled reply runs into it on a busy machine.
    send_and_wait(http, c.base_url, c.key, sample_payload(), 3s);
    service.release_stalls();

    const auto line = outcome_line(log);
    EXPECT_TRUE(line.starts_with("heartbeat failed: ")) << c.name << ": " << line;
    EXPECT_NE(line.find(c.error_part), std::string::npos) << c.name << ": " << line;
    EXPECT_EQ(service.requests().size() > before, c.reaches_service) << c.name;
  }
}

// An empty key is checked before anything is sent, so the service sees no request and only the
// skip line is logged.
TEST(HeartbeatSend, AnEmptyKeySkipsTheSend) {
  FakeOrvan service;
  HttpStack http;
  LogCapture log;

  send_and_wait(http, service.url(), "", sample_payload());

  EXPECT_EQ(outcome_line(log), "no VYK_ZELT_API_KEY configured; skipping heartbeat");
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace vyk::orvan
