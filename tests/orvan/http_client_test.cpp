// The HTTP client against the stand-in service on loopback: what goes on the
// wire, what is refused before sending, and how hostile replies end.
#include "orvan/http_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_service/tls_identity.hpp"
#include "support/service_fixture.hpp"

namespace vyk::orvan {
namespace {

using Outcome = HttpResponse::Outcome;

class HttpClientTest : public testing::ServiceTest {
 protected:
  std::unique_ptr<HttpClient> make_http(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    HttpClientOptions options;
    options.user_agent = "VYK-ZELT/0.10.1 (wxWidgets; Linux)";
    options.deadline = deadline;
    std::string error;
    auto client = HttpClient::create(options, error);
    EXPECT_TRUE(client) << error;
    return client;
  }

  HttpRequest get(const std::string& path) {
    HttpRequest request;
    request.url = service.url() + path;
    return request;
  }
};

TEST_F(HttpClientTest, SendsTheAgentJsonBodiesAndEmptyPostsAsTheServiceExpects) {
  auto http = make_http();
  HttpRequest json_post = get("/api/auth/forgot-password");
  json_post.method = "POST";
  json_post.json_body = R"({"email":"a@b"})";
  EXPECT_EQ(http->send(json_post).outcome, Outcome::complete);

  HttpRequest empty_post = get("/api/vyk-zelt/care-subscription");
  empty_post.method = "POST";
  EXPECT_EQ(http->send(empty_post).status, 401);

  EXPECT_EQ(http->send(get("//api/vyk-zelt/news")).status, 404);  // a doubled slash is kept

  HttpRequest own_agent = get("/api/vyk-zelt/news");
  own_agent.headers.emplace_back("user-agent", "probe/1");
  EXPECT_EQ(http->send(own_agent).outcome, Outcome::complete);

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The agent once per request, on every request of a reused handle; a
  // request's own agent takes its place.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].headers.count("user-agent"), 1u) << i;
    EXPECT_EQ(requests[i].header("user-agent"), i < 3 ? "VYK-ZELT/0.10.1 (wxWidgets; Linux)" : "probe/1") << i;
  }
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"email":"a@b"})");
  EXPECT_FALSE(requests[0].has_header("expect"));
  EXPECT_EQ(requests[1].header("content-length"), "0");
  EXPECT_FALSE(requests[1].has_header("content-type"));
  EXPECT_EQ(requests[2].target, "//api/vyk-zelt/news");
}

TEST_F(HttpClientTest, RefusesUnsafeRequestsBeforeSending) {
  auto http = make_http();
  for (int attempt = 0; attempt < 2; ++attempt) {  // a refused URL is not kept as a parsed one
    for (std::string url : {std::string(), std::string("not a url"), std::string("/api/auth/me"),
                            "127.0.0.1:" + std::to_string(service.port()) + "/api/auth/me",
                            std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + std::to_string(service.port())}) {
      HttpRequest request;
      request.url = url;
      auto response = http->send(request);
      EXPECT_EQ(response.outcome, Outcome::not_sent) << url;
      EXPECT_FALSE(response.error.empty()) << url;
    }
  }
  for (std::string value : {std::string("rig\r\nX-Injected: yes"), std::string("rig\nid"), std::string("nul\0x", 5),
                            std::string("del\x7F")}) {
    HttpRequest request = get("/api/vyk-zelt/news");
    request.headers.emplace_back("x-vyk-rig-id", value);
    auto response = http->send(request);
    EXPECT_EQ(response.outcome, Outcome::not_sent);
    EXPECT_EQ(response.error, "invalid value for the header `x-vyk-rig-id`");
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(HttpClientTest, HostileRepliesEndInAnErrorWithBoundedMemory) {
  struct Case {
    const char* name;
    fake::ScriptedReply reply;
    Outcome outcome;
    std::string error_part;
  };
  fake::ScriptedReply stall;
  stall.stall_body = true;
  fake::ScriptedReply slow_head;
  slow_head.delay_before_head_ms = 1500;
  fake::ScriptedReply cut;
  cut.body = R"({"items":[{"id":"n1","title":"cut here)";
  cut.body_size = 4096;
  cut.cut_after = 20;
  fake::ScriptedReply huge;
  huge.body_size = std::size_t{100} << 20;
  fake::ScriptedReply loop;
  loop.redirect_to = "/loop";
  const Case cases[] = {
      {"stalled body", stall, Outcome::body_failed, "timed out"},
      {"slow head", slow_head, Outcome::not_sent, "timed out"},
      {"body cut mid-way", cut, Outcome::body_failed, "transfer closed"},
      {"100 MiB body", huge, Outcome::body_failed, "reply body exceeds 16 MiB"},
      {"redirect loop", loop, Outcome::not_sent, "Maximum (10) redirects followed"},
  };
  // Only the cases that end by the deadline get a short one; the others must
  // end on what the reply held, however slowly a loaded machine moves bytes.
  auto short_deadline = make_http(std::chrono::milliseconds(500));
  auto long_deadline = make_http(std::chrono::minutes(5));
  for (const auto& c : cases) {
    service.reset();
    service.script("GET", "/loop", c.reply, 20);
    const bool ends_by_deadline = c.error_part == std::string("timed out");
    auto response = (ends_by_deadline ? short_deadline : long_deadline)->send(get("/loop"));
    EXPECT_EQ(response.outcome, c.outcome) << c.name;
    EXPECT_NE(response.error.find(c.error_part), std::string::npos) << c.name << ": " << response.error;
    EXPECT_LE(response.body.size(), kMaxReplyBodyBytes) << c.name;
    service.release_stalls();
  }
}

TEST_F(HttpClientTest, FollowsRedirectsAndDropsUnwantedRepliesUnread) {
  auto http = make_http(std::chrono::seconds(60));
  fake::ScriptedReply moved;
  moved.status = 301;
  moved.redirect_to = "/api/vyk-zelt/news";
  service.script("GET", "/old-news", moved);
  auto followed = http->send(get("/old-news"));
  EXPECT_EQ(followed.outcome, Outcome::complete);
  EXPECT_EQ(followed.status, 200);
  EXPECT_NE(followed.body.find("\"items\""), std::string::npos);
  // The redirect does not change where the same URL goes next.
  EXPECT_EQ(http->send(get("/old-news")).status, 404);
  EXPECT_EQ(service.requests().back().target, "/old-news");

  // A refusal whose body never comes is answered at once when the caller
  // does not want the body.
  fake::ScriptedReply stalled_refusal;
  stalled_refusal.status = 503;
  stalled_refusal.stall_body = true;
  service.script("GET", "/api/vyk-zelt/balance", stalled_refusal);
  HttpRequest request = get("/api/vyk-zelt/balance");
  request.on_head = [](std::uint16_t status) { return status < 300; };
  auto started = std::chrono::steady_clock::now();
  auto dropped = http->send(request);
  EXPECT_EQ(dropped.outcome, Outcome::dropped);
  EXPECT_EQ(dropped.status, 503);
  // Well inside the 60 s deadline: the dropped reply was not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// The downgrade rule over real TLS: a loopback https service whose
// certificate was made for this test and is trusted by this client only.
TEST_F(HttpClientTest, OverTlsFollowsRedirectsToHttpsButNeverToHttp) {
  fake::TlsIdentity identity;
  fake::FakeOrvan secure(0, &identity);
  HttpClientOptions options;
  options.trusted_ca_pem = identity.certificate_pem();
  std::string error;
  auto http = HttpClient::create(options, error);
  ASSERT_TRUE(http) << error;

  fake::ScriptedReply to_http;
  to_http.redirect_to = service.url() + "/api/vyk-zelt/news";
  fake::ScriptedReply to_https;
  to_https.redirect_to = secure.url() + "/api/vyk-zelt/news";
  fake::ScriptedReply via_https_to_http;
  via_https_to_http.status = 301;
  via_https_to_http.redirect_to = secure.url() + "/to-http";
  struct Case {
    const char* name;
    fake::ScriptedReply reply;
    Outcome outcome;
    std::string error;
  };
  const Case cases[] = {
      {"https to http", to_http, Outcome::not_sent, "refused a redirect from https to http"},
      {"https to https", to_https, Outcome::complete, ""},
      {"https to https to http", via_https_to_http, Outcome::not_sent, "refused a redirect from https to http"},
  };
  for (const auto& c : cases) {
    secure.reset();
    secure.script("GET", "/start", c.reply);
    secure.script("GET", "/to-http", to_http);
    HttpRequest request;
    request.url = secure.url() + "/start";
    auto response = http->send(request);
    EXPECT_EQ(response.outcome, c.outcome) << c.name;
    EXPECT_EQ(response.error, c.error) << c.name;
    if (c.outcome == Outcome::complete) {
      EXPECT_EQ(response.status, 200) << c.name;
      EXPECT_NE(response.body.find("\"items\""), std::string::npos) << c.name;
    }
  }
  EXPECT_TRUE(service.requests().empty());  // nothing ever reached the plain service

  // Without the test's certificate authority the service is not trusted.
  auto untrusting = make_http();
  HttpRequest request;
  request.url = secure.url() + "/api/vyk-zelt/news";
  auto refused = untrusting->send(request);
  EXPECT_EQ(refused.outcome, Outcome::not_sent);
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
}

TEST(DowngradeRedirect, OnlyHttpsToHttpIsRefused) {
  EXPECT_TRUE(is_downgrade_redirect("https://orvan.example/a", "http://orvan.example/b"));
  EXPECT_TRUE(is_downgrade_redirect("HTTPS://orvan.example/a", " HTTP://evil.example/"));
  EXPECT_FALSE(is_downgrade_redirect("https://orvan.example/a", "https://other.example/"));
  EXPECT_FALSE(is_downgrade_redirect("https://orvan.example/a", "/relative"));
  EXPECT_FALSE(is_downgrade_redirect("https://orvan.example/a", "//host/scheme-relative"));
  EXPECT_FALSE(is_downgrade_redirect("http://orvan.example/a", "http://orvan.example/b"));
}

// URLs are parsed once and kept, up to a limit: every request still goes to
// its own target, kept or not, the first time and again.
TEST_F(HttpClientTest, EachRequestGoesToItsOwnTarget) {
  auto http = make_http();
  std::vector<std::string> targets;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) targets.push_back("/api/vyk-zelt/news?n=" + std::to_string(i));
  }
  for (const auto& target : targets) ASSERT_EQ(http->send(get(target)).status, 200) << target;
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(requests[i].target, targets[i]) << i;
}

TEST_F(HttpClientTest, ReusesConnectionsAcrossRequestsAndThreads) {
  auto http = make_http();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(http->send(get("/api/vyk-zelt/news")).status, 200);
  EXPECT_EQ(service.connection_count(), 1u);

  service.reset();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) EXPECT_EQ(http->send(get("/api/affiliates/leaderboard")).status, 200);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(service.requests().size(), 100u);
  EXPECT_LE(service.connection_count(), 4u);  // one per handle in use at once
}

TEST_F(HttpClientTest, UnreachableServiceIsNotSent) {
  auto http = make_http();
  HttpRequest request;
  request.url = testing::closed_port_url() + "/api/auth/me";
  auto response = http->send(request);
  EXPECT_EQ(response.outcome, Outcome::not_sent);
  EXPECT_NE(response.error.find("onnect"), std::string::npos) << response.error;
}

}  // namespace
}  // namespace vyk::orvan
