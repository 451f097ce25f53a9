// The HTTP stack against the stand-in service on loopback: what goes on the
// wire, what is refused before sending, how hostile replies end, the
// redirect rule over real TLS, exchanges in flight holding no thread, the
// connection cap, callbacks that run beside the network thread, and readers
// that fall behind it.
#include "orvan/http_stack.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/task_runtime.hpp"
#include "persistence/settings_store.hpp"

#ifdef VYK_TEST_TLS_SERVER
#include "fake_service/tls_identity.hpp"
#endif
#include "orvan/url_rules.hpp"
#include "support/service_fixture.hpp"
#include "support/wait.hpp"

namespace vyk::orvan {
namespace {

using Outcome = HttpResponse::Outcome;

constexpr std::string_view kAgent = "VYK-ZELT/0.10.1 (wxWidgets; Linux)";

#ifndef _WIN32
std::size_t descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}
#endif

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class HttpStackTest : public testing::ServiceTest {
 protected:
  HttpRequest get(const std::string& path, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    HttpRequest request;
    request.url = service.url() + path;
    request.user_agent = std::string(kAgent);
    request.deadline = deadline;
    return request;
  }
};

TEST_F(HttpStackTest, SendsTheAgentJsonBodiesAndEmptyPostsAsTheServiceExpects) {
  HttpRequest json_post = get("/api/auth/forgot-password");
  json_post.method = "POST";
  json_post.json_body = R"({"email":"a@b"})";
  EXPECT_EQ(http.send(json_post).outcome, Outcome::complete);

  HttpRequest empty_post = get("/api/vyk-zelt/care-subscription");
  empty_post.method = "POST";
  EXPECT_EQ(http.send(empty_post).status, 401);

  EXPECT_EQ(http.send(get("//api/vyk-zelt/news")).status, 404);  // a doubled slash is kept

  HttpRequest own_agent = get("/api/vyk-zelt/news");
  own_agent.headers.emplace_back("user-agent", "probe/1");
  EXPECT_EQ(http.send(own_agent).outcome, Outcome::complete);

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The agent once per request; a request's own agent takes its place.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].headers.count("user-agent"), 1u) << i;
    EXPECT_EQ(requests[i].header("user-agent"), i < 3 ? std::string(kAgent) : "probe/1") << i;
  }
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"email":"a@b"})");
  EXPECT_FALSE(requests[0].has_header("expect"));
  EXPECT_EQ(requests[1].header("content-length"), "0");
  EXPECT_FALSE(requests[1].has_header("content-type"));
  EXPECT_EQ(requests[2].target, "//api/vyk-zelt/news");
}

TEST_F(HttpStackTest, RefusesUnsafeRequestsBeforeSending) {
  for (std::string url : {std::string(), std::string("not a url"), std::string("/api/auth/me"),
                          "127.0.0.1:" + std::to_string(service.port()) + "/api/auth/me",
                          std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + std::to_string(service.port())}) {
    HttpRequest request;
    request.url = url;
    auto response = http.send(request);
    EXPECT_EQ(response.outcome, Outcome::not_sent) << url;
    EXPECT_FALSE(response.error.empty()) << url;
  }
  for (std::string value : {std::string("rig\r\nX-Injected: yes"), std::string("rig\nid"), std::string("nul\0x", 5),
                            std::string("del\x7F")}) {
    HttpRequest request = get("/api/vyk-zelt/news");
    request.headers.emplace_back("x-vyk-rig-id", value);
    auto response = http.send(request);
    EXPECT_EQ(response.outcome, Outcome::not_sent);
    EXPECT_EQ(response.error, "invalid value for the header `x-vyk-rig-id`");
  }
  EXPECT_TRUE(service.requests().empty());
}

// Each case's verdict rests on what arrived and the error's text: the stalls
// end at their deadline whatever the machine's load, and the oversized body
// ends at its cap long before its generous deadline. The stalled body's
// deadline leaves room for the head to arrive first on a loaded machine
// (under wine a connection alone can take longer than half a second).
TEST_F(HttpStackTest, HostileRepliesEndInAnErrorWithBoundedMemory) {
  struct Case {
    const char* name;
    fake::ScriptedReply reply;
    std::chrono::milliseconds deadline;
    Outcome outcome;
    std::string error_part;
    std::optional<std::string> body;  // what arrived before the failure, when known
  };
  fake::ScriptedReply stall;
  stall.stall_body = true;
  fake::ScriptedReply stalled_head;
  stalled_head.stall_head = true;
  fake::ScriptedReply cut;
  cut.body = R"({"items":[{"id":"n1","title":"cut here)";
  cut.body_size = 4096;
  cut.cut_after = 20;
  fake::ScriptedReply huge;
  huge.body_size = std::size_t{100} << 20;
  fake::ScriptedReply loop;
  loop.redirect_to = "/loop";
  const Case cases[] = {
      {"stalled body", stall, std::chrono::seconds(5), Outcome::body_failed, "timed out", std::nullopt},
      {"stalled head", stalled_head, std::chrono::milliseconds(500), Outcome::not_sent, "timed out", std::nullopt},
      {"body cut mid-way", cut, std::chrono::seconds(60), Outcome::body_failed, "transfer closed",
       cut.body.substr(0, 20)},
      {"100 MiB body", huge, std::chrono::minutes(5), Outcome::body_failed, "reply body exceeds 16 MiB", std::nullopt},
      {"redirect loop", loop, std::chrono::seconds(60), Outcome::not_sent, "Maximum (10) redirects followed",
       std::nullopt},
  };
  for (const auto& c : cases) {
    service.reset();
    service.script("GET", "/loop", c.reply, 20);
    auto response = http.send(get("/loop", c.deadline));
    EXPECT_EQ(response.outcome, c.outcome) << c.name;
    EXPECT_NE(response.error.find(c.error_part), std::string::npos) << c.name << ": " << response.error;
    EXPECT_LE(response.body.size(), kMaxReplyBodyBytes) << c.name;
    if (c.body) {
      EXPECT_EQ(response.body, *c.body) << c.name;
    }
    service.release_stalls();
  }
  EXPECT_EQ(http.in_flight(), 0u);
}

TEST_F(HttpStackTest, FollowsRedirectsAndDropsUnwantedRepliesUnread) {
  fake::ScriptedReply moved;
  moved.status = 301;
  moved.redirect_to = "/api/vyk-zelt/news";
  service.script("GET", "/old-news", moved);
  auto followed = http.send(get("/old-news"));
  EXPECT_EQ(followed.outcome, Outcome::complete);
  EXPECT_EQ(followed.status, 200);
  EXPECT_NE(followed.body.find("\"items\""), std::string::npos);

  // A 303 turns a POST into a GET without its body; a 307 keeps both.
  fake::ScriptedReply see_other;
  see_other.status = 303;
  see_other.redirect_to = "/api/vyk-zelt/news";
  service.script("POST", "/post-303", see_other);
  fake::ScriptedReply temporary;
  temporary.status = 307;
  temporary.redirect_to = "/api/auth/forgot-password";
  service.script("POST", "/post-307", temporary);
  for (const char* path : {"/post-303", "/post-307"}) {
    HttpRequest post = get(path);
    post.method = "POST";
    post.json_body = R"({"email":"a@b"})";
    EXPECT_EQ(http.send(post).outcome, Outcome::complete) << path;
  }
  auto requests = service.requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[requests.size() - 3].method, "GET");
  EXPECT_EQ(requests[requests.size() - 3].body, "");
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().body, R"({"email":"a@b"})");

  // A refusal whose body never comes is answered at once when the caller
  // does not want the body: the verdict is the outcome, not the time.
  fake::ScriptedReply stalled_refusal;
  stalled_refusal.status = 503;
  stalled_refusal.stall_body = true;
  service.script("GET", "/api/vyk-zelt/balance", stalled_refusal);
  HttpRequest request = get("/api/vyk-zelt/balance", std::chrono::minutes(5));
  request.on_head = [](const HttpHead& head) { return head.status < 300; };
  auto dropped = http.send(request);
  EXPECT_EQ(dropped.outcome, Outcome::dropped);
  EXPECT_EQ(dropped.status, 503);
  service.release_stalls();
}

// Linux only: the Windows build has no TLS library beyond Schannel, so no
// test TLS server.
#ifdef VYK_TEST_TLS_SERVER
// The downgrade rule over real TLS: a loopback https service whose
// certificate was made for this test and is trusted by this stack only.
TEST_F(HttpStackTest, OverTlsFollowsRedirectsToHttpsButNeverToHttp) {
  fake::TlsIdentity identity;
  fake::FakeOrvan secure(0, &identity);
  HttpStack trusting({identity.certificate_pem()});

  const std::string plain_news = service.url() + "/api/vyk-zelt/news";
  fake::ScriptedReply to_http;
  to_http.redirect_to = plain_news;
  fake::ScriptedReply to_upper_http;
  to_upper_http.redirect_to = "HTTP" + plain_news.substr(4);
  fake::ScriptedReply to_https;
  to_https.redirect_to = secure.url() + "/api/vyk-zelt/news";
  fake::ScriptedReply via_https_to_http;
  via_https_to_http.status = 301;
  via_https_to_http.redirect_to = secure.url() + "/to-http";
  // Two Location headers: the safe one first, the downgrade after it.
  fake::ScriptedReply two_locations;
  two_locations.status = 302;
  two_locations.headers = {{"Location", secure.url() + "/api/vyk-zelt/news"}, {"Location", plain_news}};
  struct Case {
    const char* name;
    fake::ScriptedReply reply;
    Outcome outcome;
    std::string error;
  };
  const Case cases[] = {
      {"https to http", to_http, Outcome::not_sent, "refused a redirect from https to http"},
      {"https to HTTP", to_upper_http, Outcome::not_sent, "refused a redirect from https to http"},
      {"https to https", to_https, Outcome::complete, ""},
      {"https to https to http", via_https_to_http, Outcome::not_sent, "refused a redirect from https to http"},
      {"two Location headers", two_locations, Outcome::not_sent, "refused a redirect from https to http"},
  };
  for (const auto& c : cases) {
    secure.reset();
    secure.script("GET", "/start", c.reply);
    secure.script("GET", "/to-http", to_http);
    HttpRequest request;
    request.url = "HTTPS" + secure.url().substr(5) + "/start";
    auto response = trusting.send(request);
    EXPECT_EQ(response.outcome, c.outcome) << c.name;
    EXPECT_EQ(response.error, c.error) << c.name;
    if (c.outcome == Outcome::complete) {
      EXPECT_EQ(response.status, 200) << c.name;
      EXPECT_NE(response.body.find("\"items\""), std::string::npos) << c.name;
    }
  }
  EXPECT_TRUE(service.requests().empty());  // nothing ever reached the plain service

  // Without the test's certificate authority the service is not trusted.
  HttpRequest request;
  request.url = secure.url() + "/api/vyk-zelt/news";
  auto refused = http.send(request);
  EXPECT_EQ(refused.outcome, Outcome::not_sent);
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
}
#endif

// Stalled exchanges wait on the one network thread: the process gains no
// thread for them, and a new exchange is answered while they wait.
TEST_F(HttpStackTest, ExchangesInFlightHoldNoThreadEach) {
  constexpr std::size_t kStalled = kMaxHostConnections - 4;  // below the cap: the new exchange gets a connection
  fake::ScriptedReply stalled;
  stalled.stall_head = true;
  service.script("GET", "/stalled", stalled, static_cast<int>(kStalled));
  // The stand-in service answers from a fixed pool of its own threads; one
  // exchange first, so that the stack's own thread is counted before.
  ASSERT_EQ(http.send(get("/api/vyk-zelt/news")).status, 200);
  const std::size_t threads_before = thread_count();

  std::vector<std::future<HttpResponse>> waiting;
  for (std::size_t i = 0; i < kStalled; ++i) {
    auto promise = std::make_shared<std::promise<HttpResponse>>();
    waiting.push_back(promise->get_future());
    http.start(get("/stalled", std::chrono::minutes(5)),
               [promise](HttpResponse response) { promise->set_value(std::move(response)); });
  }
  ASSERT_TRUE(service.wait_for_requests("/stalled", kStalled, std::chrono::seconds(60)));
  EXPECT_EQ(http.in_flight(), kStalled);
  EXPECT_EQ(thread_count(), threads_before);

  auto answered = http.send(get("/api/vyk-zelt/news"));
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(http.in_flight(), kStalled);

  service.release_stalls();
  for (auto& reply : waiting) EXPECT_EQ(reply.get().status, 200);
  EXPECT_EQ(http.in_flight(), 0u);
}

TEST_F(HttpStackTest, ReusesConnectionsAcrossRequests) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(http.send(get("/api/vyk-zelt/news")).status, 200);
  EXPECT_EQ(service.connection_count(), 1u);
}

TEST_F(HttpStackTest, UnreachableServiceIsNotSent) {
  HttpRequest request;
  request.url = testing::closed_port_url() + "/api/auth/me";
  auto response = http.send(request);
  EXPECT_EQ(response.outcome, Outcome::not_sent);
  EXPECT_NE(response.error.find("onnect"), std::string::npos) << response.error;
}

TEST_F(HttpStackTest, ABlockingSendFromTheNetworkThreadIsRefused) {
  // The head hook is the one callback on the network thread; the outcome's
  // runs beside it and may wait for another exchange.
  auto inner = std::make_shared<std::promise<HttpResponse>>();
  HttpRequest request = get("/api/vyk-zelt/news");
  request.on_head = [this, inner](const HttpHead&) {
    inner->set_value(http.send(get("/api/vyk-zelt/news")));
    return true;
  };
  auto from_outcome = std::make_shared<std::promise<HttpResponse>>();
  http.start(std::move(request), [this, from_outcome](const HttpResponse&) {
    from_outcome->set_value(http.send(get("/api/vyk-zelt/news")));
  });
  auto response = inner->get_future().get();
  EXPECT_EQ(response.outcome, Outcome::not_sent);
  EXPECT_EQ(response.error, "a blocking request on the HTTP stack's own thread");
  EXPECT_EQ(from_outcome->get_future().get().status, 200);
}

// 3,000 requests at once on a stack capped at 8 connections, the first 8
// held by the service: the rest wait without a descriptor, the program's
// own file writes meanwhile all land, and once the service answers every
// request is answered on at most 8 connections.
TEST_F(HttpStackTest, RequestsBeyondTheConnectionCapWaitAndHoldNoDescriptor) {
  constexpr std::size_t kRequests = 3000;
  constexpr long kCap = 8;
  HttpStackOptions options;
  options.max_connections = kCap;
  options.max_host_connections = kCap;
  HttpStack capped(options);
  fake::ScriptedReply stalled;
  stalled.stall_head = true;
  service.script("GET", "/api/vyk-zelt/news", stalled, static_cast<int>(kCap));
#ifndef _WIN32
  const std::size_t descriptors_before = descriptor_count();
#endif

  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> succeeded{0};
  std::promise<void> all_answered;
  for (std::size_t i = 0; i < kRequests; ++i) {
    capped.start(get("/api/vyk-zelt/news", std::chrono::minutes(10)), [&](const HttpResponse& response) {
      if (response.outcome == Outcome::complete && response.status == 200) ++succeeded;
      if (++answered == kRequests) all_answered.set_value();
    });
  }
  ASSERT_TRUE(service.wait_for_requests("/api/vyk-zelt/news", kCap, std::chrono::seconds(60)));
#ifndef _WIN32
  // Both ends of each connection are in this process (the service runs in
  // it); the 2,992 waiting requests add nothing. Linux only: under wine
  // /proc/self/fd lists the descriptors wine keeps for Windows handles of
  // every kind, not the program's sockets.
  EXPECT_LE(descriptor_count(), descriptors_before + 2 * kCap + 4) << "waiting requests hold no descriptor";
#endif
  persistence::SettingsStore settings(data.path());
  for (int i = 0; i < 400; ++i) {
    records::UserSettings changed;
    changed.start_minimised = i % 2 == 0;
    ASSERT_TRUE(settings.save(changed).ok()) << "write " << i;
  }
  EXPECT_FALSE(settings.load().start_minimised) << "the last write landed";
  EXPECT_EQ(service.requests_to("/api/vyk-zelt/news").size(), static_cast<std::size_t>(kCap));

  service.release_stalls();
  all_answered.get_future().wait();
  EXPECT_EQ(succeeded.load(), kRequests);
  EXPECT_LE(service.connection_count(), static_cast<std::size_t>(kCap));
}

// Every exchange ends by its deadline, which counts from the moment it was
// asked for, whatever holds it up: waiting for a connection behind the cap
// (here one connection, which another request holds), a head that never
// comes, a body that stops, or a wait for most of its deadline and then a
// head that never comes. The service holds everything until the outcome is
// in, except where the test lets the held request go, so none of them can
// end because the service let go; each ends with its own text, which names
// its deadline, and not before that deadline.
//
// The request admitted late waits 4 s of its 6 s for the held request, which
// the test lets go then; its own head never comes (it reaches the service
// only after that release, so its stall stays). Its hop gets the 2 s left:
// it ends about 6 s after it was asked for. Were the hop given the whole
// deadline again, it could end no sooner than 4 + 6 s after, whatever the
// machine's speed. The bound halfway, at 8 s, leaves 2 s on a loaded machine
// both for the connection to pass to it before it would run out in the
// queue and for its outcome to arrive after its deadline.
TEST_F(HttpStackTest, EveryExchangeEndsByItsDeadlineWithItsText) {
  struct Case {
    const char* name;
    fake::ScriptedReply reply;
    std::chrono::milliseconds deadline;
    // How long after this request is asked for another request keeps the one
    // connection (kThroughout: until this one's outcome is in); none when no
    // other request holds it.
    std::optional<std::chrono::milliseconds> held_for;
    Outcome outcome;
    std::string error;
  };
  using std::chrono::seconds;
  constexpr auto kThroughout = std::chrono::minutes(10);  // beyond every deadline here
  const fake::ScriptedReply plain;
  fake::ScriptedReply head_stalls;
  head_stalls.stall_head = true;
  fake::ScriptedReply stops;
  stops.chunks = {"{\"type\":"};
  stops.stall_after_chunks = true;
  const std::string origin = "http://127.0.0.1:" + std::to_string(service.port());
  const Case cases[] = {
      {"queued behind the cap", plain, seconds(1), kThroughout, Outcome::not_sent,
       "no connection to " + origin + " came free within 1 s"},
      {"head never comes", head_stalls, seconds(1), std::nullopt, Outcome::not_sent, "Operation timed out after 1 s"},
      {"body stops", stops, seconds(1), std::nullopt, Outcome::body_failed, "Operation timed out after 1 s"},
      {"admitted late", head_stalls, seconds(6), seconds(4), Outcome::not_sent, "Operation timed out after 6 s"},
  };
  for (const auto& c : cases) {
    service.reset();
    HttpStackOptions one_connection;
    one_connection.max_connections = 1;
    one_connection.max_host_connections = 1;
    HttpStack stack(one_connection);
    std::promise<HttpResponse> held;
    const bool queued = c.held_for && *c.held_for >= c.deadline;
    const bool admitted_late = c.held_for && !queued;
    if (c.held_for) {
      service.script("GET", "/held", head_stalls);
      stack.start(get("/held", std::chrono::minutes(10)),
                  [&held](HttpResponse response) { held.set_value(std::move(response)); });
      ASSERT_TRUE(service.wait_for_requests("/held", 1, std::chrono::seconds(60))) << c.name;
    }
    service.script("GET", "/late", c.reply);

    std::promise<HttpResponse> outcome;
    const auto asked = std::chrono::steady_clock::now();
    stack.start(get("/late", c.deadline),
                [&outcome](HttpResponse response) { outcome.set_value(std::move(response)); });
    if (admitted_late) {
      std::this_thread::sleep_until(asked + *c.held_for);
      service.release_stalls();
    }
    auto ended = outcome.get_future();
    // The guard only stops a hang; the service lets go only after it.
    ASSERT_EQ(ended.wait_for(std::chrono::minutes(2)), std::future_status::ready) << c.name;
    const auto took = std::chrono::steady_clock::now() - asked;
    const HttpResponse response = ended.get();
    service.release_stalls();
    EXPECT_EQ(response.outcome, c.outcome) << c.name << ": " << response.error;
    EXPECT_EQ(response.error, c.error) << c.name;
    EXPECT_GE(took, c.deadline) << c.name;
    if (admitted_late) {
      EXPECT_LT(took, c.deadline + *c.held_for / 2) << c.name << ": its hop got only what was left";
    }
    EXPECT_EQ(service.requests_to("/late").size(), queued ? 0u : 1u) << c.name;
    if (c.held_for) {
      EXPECT_EQ(held.get_future().get().outcome, Outcome::complete) << c.name << ": the held request goes on";
    }
  }
}

// Requests beyond the cap leave the stack's queue in the order they were
// asked for: one connection, held by a first request, then three more.
TEST_F(HttpStackTest, QueuedRequestsLeaveInTheOrderAsked) {
  HttpStackOptions one_connection;
  one_connection.max_connections = 1;
  one_connection.max_host_connections = 1;
  HttpStack stack(one_connection);
  fake::ScriptedReply stalled;
  stalled.stall_head = true;
  service.script("GET", "/first", stalled);
  std::atomic<int> answered{0};
  const auto count = [&answered](const HttpResponse&) { ++answered; };
  stack.start(get("/first", std::chrono::minutes(2)), count);
  ASSERT_TRUE(service.wait_for_requests("/first", 1, std::chrono::seconds(60)));
  for (const char* path : {"/a", "/b", "/c"}) stack.start(get(path, std::chrono::minutes(2)), count);
  service.release_stalls();
  ASSERT_TRUE(testing::wait_until([&] { return answered.load() == 4; }));

  std::vector<std::string> order;
  for (const auto& request : service.requests()) order.push_back(request.target);
  EXPECT_EQ(order, (std::vector<std::string>{"/first", "/a", "/b", "/c"}));
}

// A reader that stops ends its exchange at once, whatever the server sends
// next or fails to send: here a stream that stalls after the piece the
// reader stops at. The service holds the stream until the outcome is in.
TEST_F(HttpStackTest, AReaderThatStopsEndsItsExchangeAtOnce) {
  fake::ScriptedReply reply;
  reply.chunks = {"one\n", "stop\n"};
  reply.stall_after_chunks = true;
  service.script("GET", "/stream", reply);
  std::string read;
  HttpRequest request = get("/stream", std::chrono::minutes(10));
  request.on_body = [&read](std::string_view chunk) {
    read.append(chunk);
    return read.find("stop\n") == std::string::npos;
  };
  std::promise<HttpResponse> outcome;
  http.start(std::move(request), [&outcome](HttpResponse response) { outcome.set_value(std::move(response)); });
  auto ended = outcome.get_future();
  ASSERT_EQ(ended.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  service.release_stalls();
  const HttpResponse response = ended.get();
  EXPECT_EQ(response.outcome, Outcome::stopped) << response.error;
  EXPECT_EQ(response.error, "");
  EXPECT_EQ(read, "one\nstop\n");
}

// The network thread only moves bytes: while the outcome of one exchange
// is held in its callback (a large reply being read, a slow disk), another
// exchange's stream goes on to its end.
TEST_F(HttpStackTest, AHeldCallbackDelaysOnlyItsOwnExchange) {
  constexpr int kLines = 40;
  fake::ScriptedReply stream;
  for (int i = 0; i < kLines; ++i) stream.chunks.push_back("line " + std::to_string(i) + "\n");
  stream.chunk_delay_ms = 5;
  service.script("GET", "/stream", stream);
  fake::ScriptedReply large;
  large.body_size = std::size_t{14} << 20;
  service.script("GET", "/large", large);

  std::promise<void> stream_ended;
  auto large_read = std::make_shared<std::promise<std::size_t>>();
  HttpRequest big = get("/large", std::chrono::minutes(5));
  http.start(std::move(big), [&, large_read](HttpResponse response) {
    stream_ended.get_future().wait();  // held until the stream is over
    large_read->set_value(response.body.size());
  });

  std::string streamed;
  HttpRequest chunked = get("/stream", std::chrono::minutes(5));
  chunked.on_body = [&](std::string_view chunk) {
    streamed.append(chunk);
    return true;
  };
  auto stream_outcome = std::make_shared<std::promise<Outcome>>();
  http.start(std::move(chunked),
             [stream_outcome](const HttpResponse& response) { stream_outcome->set_value(response.outcome); });
  EXPECT_EQ(stream_outcome->get_future().get(), Outcome::complete);
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(streamed, expected) << "every piece, in order";
  stream_ended.set_value();
  EXPECT_EQ(large_read->get_future().get(), std::size_t{14} << 20);
}

TEST_F(HttpStackTest, StoppingAnswersEveryExchangeInFlight) {
  fake::ScriptedReply stalled;
  stalled.stall_head = true;
  service.script("GET", "/stalled", stalled, 3);
  std::vector<std::future<HttpResponse>> waiting;
  {
    HttpStack stack;
    for (int i = 0; i < 3; ++i) {
      auto promise = std::make_shared<std::promise<HttpResponse>>();
      waiting.push_back(promise->get_future());
      stack.start(get("/stalled", std::chrono::minutes(5)),
                  [promise](HttpResponse response) { promise->set_value(std::move(response)); });
    }
    ASSERT_TRUE(service.wait_for_requests("/stalled", 3, std::chrono::seconds(60)));
  }
  for (auto& reply : waiting) EXPECT_EQ(reply.get().error, "the HTTP stack stopped");
  service.release_stalls();
}

// Eight-byte numbered lines, so that a piece lost, doubled or out of order shows.
std::string numbered_lines(std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    const std::string number = std::to_string(i);
    text.append(7 - number.size(), '0').append(number).push_back('\n');
  }
  return text;
}

constexpr std::size_t kWaitingBound = 256 << 10;

HttpStackOptions bounded_waiting() {
  HttpStackOptions options;
  options.max_waiting_bytes = kWaitingBound;
  return options;
}

// A reader far behind the network is back-pressure, not an error: its
// exchange pauses while the bytes waiting for it would pass the bound and
// goes on once it has caught up. The reader is held, again and again, until
// the network has paused anew, so the verdict rests on those records.
TEST_F(HttpStackTest, ASlowReaderPausesItsExchangeAndGetsTheWholeBodyInOrder) {
  HttpStack stack(bounded_waiting());
  fake::ScriptedReply reply;
  reply.body = numbered_lines(8 * kWaitingBound);
  service.script("GET", "/package", reply);

  std::string received;
  std::size_t hold_at = 0;
  std::size_t pauses_seen = 0;
  bool every_hold_released = true;
  HttpRequest request = get("/package", std::chrono::minutes(4));
  request.on_body = [&](std::string_view chunk) {
    received.append(chunk);
    // Held only while more of the body is left than may wait unread, so
    // that the network must pause again.
    if (received.size() >= hold_at && reply.body.size() - received.size() > 2 * kWaitingBound) {
      hold_at = received.size() + kWaitingBound;
      every_hold_released =
          testing::wait_until([&] { return stack.reader_pauses() > pauses_seen; }) && every_hold_released;
      pauses_seen = stack.reader_pauses();
    }
    return true;
  };
  auto response = stack.send(std::move(request));
  EXPECT_EQ(response.outcome, Outcome::complete) << response.error;
  EXPECT_TRUE(every_hold_released);
  EXPECT_EQ(received, reply.body) << "the whole body, in order";
  EXPECT_GE(stack.reader_pauses(), 6u);
  EXPECT_LE(stack.most_bytes_waiting(), kWaitingBound + CURL_MAX_WRITE_SIZE) << "the bound plus one chunk";
}

// A collected body waits the same way for a delivery lane that is busy
// elsewhere: here a lane whose tasks the test runs only once the network has
// paused.
TEST_F(HttpStackTest, ACollectedBodyPausesWhileTheDeliveryLaneIsBusy) {
  std::mutex mutex;
  std::vector<std::function<void()>> held;
  HttpStackOptions options = bounded_waiting();
  options.deliver = [&](std::function<void()> task) {
    std::lock_guard lock(mutex);
    held.push_back(std::move(task));
  };
  HttpStack stack(options);
  fake::ScriptedReply reply;
  reply.body = numbered_lines(4 * kWaitingBound);
  service.script("GET", "/quota", reply);

  std::optional<HttpResponse> response;
  stack.start(get("/quota", std::chrono::minutes(4)), [&](HttpResponse outcome) { response = std::move(outcome); });
  ASSERT_TRUE(testing::wait_until([&] { return stack.reader_pauses() > 0; }));
  while (!response) {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(held);
    }
    for (auto& task : tasks) task();
    if (tasks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(response->outcome, Outcome::complete) << response->error;
  EXPECT_EQ(response->body, reply.body);
  EXPECT_LE(stack.most_bytes_waiting(), kWaitingBound + CURL_MAX_WRITE_SIZE);
}

// A paused exchange still ends: when its reader stops, when its reader
// fails (a hook that throws fails the exchange, which is never reported
// complete with a piece missing, and is not called again), at its deadline,
// and when the stack stops. The reader is held from its first piece until
// the network has paused (or the exchange has ended).
TEST_F(HttpStackTest, APausedExchangeStillEnds) {
  enum class Ending { reader_stops, reader_fails, deadline, stack_stops };
  struct Case {
    const char* name;
    Ending ending;
    std::chrono::milliseconds deadline;
    Outcome outcome;
    std::string error_part;           // empty: a stop is no failure and has no text
    std::optional<int> hook_calls{};  // when the count is known
  };
  const Case cases[] = {
      {"reader stops", Ending::reader_stops, std::chrono::minutes(4), Outcome::stopped, "", 1},
      {"reader fails", Ending::reader_fails, std::chrono::minutes(4), Outcome::body_failed,
       "reading the reply failed: disk full", 2},
      {"deadline", Ending::deadline, std::chrono::seconds(5), Outcome::body_failed, "timed out"},
      {"stack stops", Ending::stack_stops, std::chrono::minutes(4), Outcome::not_sent, "the HTTP stack stopped"},
  };
  fake::ScriptedReply reply;
  reply.body = numbered_lines(8 * kWaitingBound);
  for (const auto& c : cases) {
    service.reset();
    service.script("GET", "/package", reply);
    auto stack = std::make_unique<HttpStack>(bounded_waiting());
    HttpStack& current = *stack;
    std::promise<HttpResponse> outcome;
    int hook_calls = 0;
    HttpRequest request = get("/package", c.deadline);
    request.on_body = [&](std::string_view) {
      if (++hook_calls > 1) {
        if (c.ending == Ending::reader_fails) throw std::runtime_error("disk full");
        return true;
      }
      EXPECT_TRUE(testing::wait_until([&] { return current.reader_pauses() > 0 || current.in_flight() == 0; }))
          << c.name;
      if (c.ending == Ending::reader_stops) return false;
      if (c.ending == Ending::reader_fails) return true;
      EXPECT_TRUE(testing::wait_until([&] { return current.in_flight() == 0; })) << c.name;
      return true;
    };
    current.start(std::move(request), [&](HttpResponse response) { outcome.set_value(std::move(response)); });
    if (c.ending == Ending::stack_stops) {
      ASSERT_TRUE(testing::wait_until([&] { return current.reader_pauses() > 0; })) << c.name;
      stack.reset();
    }
    auto response = outcome.get_future().get();
    EXPECT_EQ(response.outcome, c.outcome) << c.name << ": " << response.error;
    if (c.error_part.empty()) {
      EXPECT_EQ(response.error, "") << c.name;
    } else {
      EXPECT_NE(response.error.find(c.error_part), std::string::npos) << c.name << ": " << response.error;
    }
    if (c.hook_calls) {
      EXPECT_EQ(hook_calls, *c.hook_calls) << c.name;
    }
  }
}

}  // namespace
}  // namespace vyk::orvan
