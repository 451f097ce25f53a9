#include <gtest/gtest.h>

#include "orvan/heartbeat_http.hpp"
#include "orvan/heartbeat_send.hpp"
#include "orvan/heartbeat_server.hpp"
#include "support/log_capture.hpp"

namespace vyk::orvan {
namespace {

using namespace std::chrono_literals;
using testing::HeartbeatServer;
using testing::LogCapture;
using testing::ScriptedReply;

records::HeartbeatPayload sample_payload() {
  records::HeartbeatPayload payload;
  payload.rig_id = "rig-abc";
  payload.hostname = "rig-01";
  payload.app_version = "0.10.1";
  payload.phase = "idle";
  payload.gate = "off";
  return payload;
}

constexpr std::string_view kKey = "vykzelt_test_key_000000000000000000000000000";

// The single DEBUG line a send logged.
std::string outcome_line(const LogCapture& log) {
  const auto lines = log.messages("DEBUG");
  return lines.size() == 1 ? lines.front() : "(" + std::to_string(lines.size()) + " DEBUG lines)";
}

TEST(HeartbeatSend, PostsThePayloadWithTheKeyAndNothingOfTheSessionClient) {
  HeartbeatServer server;
  CurlPlainHttp http;
  LogCapture log;
  const auto payload = sample_payload();

  send_heartbeat(http, server.base_url() + "//", kKey, payload);

  ASSERT_EQ(server.received().size(), 1u);
  const auto request = server.received().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/vyk-zelt/heartbeat");  // trailing slashes of the base URL are dropped
  EXPECT_EQ(request.header("x-vyk-zelt-key"), kKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, records::serialize_heartbeat_payload(payload));
  for (const char* absent : {"Cookie", "User-Agent", "Expect"}) EXPECT_FALSE(request.has_header(absent)) << absent;
  EXPECT_EQ(outcome_line(log), "heartbeat ok");
}

TEST(HeartbeatSend, EachReplyStatusGivesItsLineAndIsNeverRetried) {
  struct Case {
    int status;
    std::string expected;
  };
  const Case cases[] = {
      {200, "heartbeat ok"},
      {204, "heartbeat ok"},
      {299, "heartbeat ok"},
      {401, "heartbeat rejected: HTTP 401 Unauthorized"},
      {503, "heartbeat rejected: HTTP 503 Service Unavailable"},
      {599, "heartbeat rejected: HTTP 599 <unknown status code>"},
  };
  HeartbeatServer server;
  CurlPlainHttp http;
  std::size_t sent = 0;
  for (const auto& c : cases) {
    server.set_reply({.status = c.status});
    LogCapture log;
    send_heartbeat(http, server.base_url(), kKey, sample_payload());
    EXPECT_EQ(server.received().size(), ++sent) << c.status;
    EXPECT_EQ(outcome_line(log), c.expected);
  }
}

TEST(HeartbeatSend, ARedirectIsNotFollowed) {
  HeartbeatServer server;
  HeartbeatServer elsewhere;
  server.set_reply({.status = 307, .location = elsewhere.base_url() + "/api/vyk-zelt/heartbeat"});
  CurlPlainHttp http;
  LogCapture log;

  send_heartbeat(http, server.base_url(), kKey, sample_payload());

  EXPECT_EQ(outcome_line(log), "heartbeat rejected: HTTP 307 Temporary Redirect");
  EXPECT_EQ(server.received().size(), 1u);
  EXPECT_TRUE(elsewhere.received().empty());  // the key never reaches the other host
}

TEST(HeartbeatSend, AStalledBodyStillCountsAsTheReply) {
  HeartbeatServer server;
  server.set_reply({.status = 200, .stall_body = true});
  CurlPlainHttp http(2'000ms);
  LogCapture log;

  send_heartbeat(http, server.base_url(), kKey, sample_payload());

  EXPECT_EQ(outcome_line(log), "heartbeat ok");
}

TEST(HeartbeatSend, FailuresToSendAreLoggedWithTheClientsError) {
  struct Case {
    const char* name;
    std::string base_url;
    std::string key;
    ScriptedReply reply;
    std::string error_part;
    bool reaches_server;
  };
  HeartbeatServer server;
  std::string refused_url;
  {
    HeartbeatServer gone;
    refused_url = gone.base_url();
  }
  const std::string no_scheme = "127.0.0.1:" + std::to_string(server.port());
  const Case cases[] = {
      {"refused connection", refused_url, std::string(kKey), {}, "Couldn't connect", false},
      {"stalled reply", server.base_url(), std::string(kKey), {.stall_head = true}, "timed out", true},
      {"line break in the key", server.base_url(), "key\r\nX-Injected: yes", {}, "invalid header value", false},
      {"URL without scheme", no_scheme, std::string(kKey), {}, "invalid URL", false},
      {"other scheme", "file:///tmp", std::string(kKey), {}, "invalid URL", false},
  };
  for (const auto& c : cases) {
    server.set_reply(c.reply);
    CurlPlainHttp http(300ms);
    LogCapture log;
    const auto before = server.received().size();

    send_heartbeat(http, c.base_url, c.key, sample_payload());
    server.release();

    const auto line = outcome_line(log);
    EXPECT_TRUE(line.starts_with("heartbeat failed: ")) << c.name << ": " << line;
    EXPECT_NE(line.find(c.error_part), std::string::npos) << c.name << ": " << line;
    EXPECT_EQ(server.received().size() > before, c.reaches_server) << c.name;
  }
}

TEST(HeartbeatSend, AnEmptyKeySkipsTheSend) {
  HeartbeatServer server;
  CurlPlainHttp http;
  LogCapture log;

  send_heartbeat(http, server.base_url(), "", sample_payload());

  EXPECT_EQ(outcome_line(log), "no VYK_ZELT_API_KEY configured; skipping heartbeat");
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace vyk::orvan
