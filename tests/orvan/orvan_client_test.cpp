// The client's own state: the stored sign-in replayed at construction, the
// Cookie header read back from the jar, and session.json on disk.
#include "orvan/orvan_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#ifndef _WIN32
#include "app/restricted_thread.hpp"
#endif
#include "fake_service/fake_orvan.hpp"
#include "support/log_capture.hpp"
#include "support/private_file.hpp"
#include "support/service_fixture.hpp"

namespace vyk::orvan {
namespace {

class OrvanClientTest : public testing::ServiceTest {
 protected:
  // The Cookie header the service saw on a request to an arbitrary path.
  std::string cookie_sent(OrvanClient& client, const std::string& path = "/any/path") {
    client.send(client.request("GET", client.url(path)));
    auto requests = service.requests_to(path);
    return requests.empty() ? "(not sent)" : requests.back().header("cookie");
  }

  static ClientResult<std::optional<records::OrvanUser>> login(OrvanClient& client) {
    std::promise<ClientResult<std::optional<records::OrvanUser>>> answer;
    client.login(fake::kDemoEmail, fake::kDemoPassword,
                 [&answer](auto result) { answer.set_value(std::move(result)); });
    return answer.get_future().get();
  }

  static void logout(OrvanClient& client) {
    std::promise<void> done;
    client.logout([&done] { done.set_value(); });
    done.get_future().get();
  }
};

TEST_F(OrvanClientTest, ReplaysTheStoredSession) {
  struct Case {
    const char* name;
    std::string file;  // session.json, or empty for none
    std::vector<std::string> info_lines;
    std::string cookie;
    std::optional<std::string> user_id;
  };
  const std::string user = R"({"id":"u\"1","total_referrals":1,"total_earnings":2.5})";
  const Case cases[] = {
      {"two cookies, no user",
       R"({"cookies":"vyk_session=abc; theme=dark","user":null,"created_at":5})",
       {"replayed persisted orvanhub session cookie", "restored orvanhub session (user=None)"},
       "vyk_session=abc; theme=dark",
       std::nullopt},
      {"only separators",
       R"({"cookies":" ; ;","user":null,"created_at":5})",
       {"replayed persisted orvanhub session cookie", "restored orvanhub session (user=None)"},
       "",
       std::nullopt},
      {"user without cookies",
       R"({"cookies":"","user":)" + user + R"(,"created_at":5})",
       {"restored orvanhub session (user=Some(\"u\\\"1\"))"},
       "",
       "u\"1"},
      {"not a session", R"({"cookies":"a=1"} trailing)", {}, "", std::nullopt},
      {"no file", "", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(session_file());
    if (!c.file.empty()) data.write("session.json", c.file);
    testing::LogCapture log;
    auto client = make_client();
    EXPECT_EQ(log.messages("INFO"), c.info_lines) << c.name;
    EXPECT_EQ(cookie_sent(*client), c.cookie) << c.name;
    auto cached = client->current_user();
    EXPECT_EQ(cached ? std::optional<std::string>(cached->id) : std::nullopt, c.user_id) << c.name;
  }
}

TEST_F(OrvanClientTest, BaseUrlThatDoesNotParseReplaysNothingAndSendsNothing) {
  data.write("session.json", R"({"cookies":"vyk_session=abc","user":{"id":"u1"},"created_at":5})");
  testing::LogCapture log;
  auto client = make_client("not a url");
  EXPECT_EQ(log.messages("INFO"), std::vector<std::string>{"restored orvanhub session (user=Some(\"u1\"))"});
  EXPECT_EQ(client->cookie_header_for(), "");
  EXPECT_TRUE(client->current_user());
  HttpRequest request;
  request.url = client->url("/api/auth/me");
  EXPECT_EQ(client->send(request).outcome, HttpResponse::Outcome::not_sent);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(OrvanClientTest, CookieHeaderForTheBaseUrlComesFromTheJar) {
  auto client = make_client();
  EXPECT_EQ(client->cookie_header_for(), "");
  fake::ScriptedReply cookies;
  cookies.headers = {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}, {"Set-Cookie", "c=3; Path=/api"}};
  service.script("GET", "/set", cookies);
  cookie_sent(*client, "/set");
  EXPECT_EQ(client->cookie_header_for(), "a=1; b=2");

  fake::ScriptedReply wide;
  wide.headers = {{"Set-Cookie", "w=caf\xC3\xA9; Path=/"}};
  service.script("GET", "/set", wide);
  cookie_sent(*client, "/set");
  EXPECT_EQ(client->cookie_header_for(), "");  // not printable ASCII: nothing usable
}

// A stored Cookie header of 40,000 cookies: the jar keeps its bound, and the
// replay reads the text once.
TEST_F(OrvanClientTest, AHugeStoredSessionReplaysIntoABoundedJar) {
  std::string cookies;
  for (int i = 0; i < 40'000; ++i) cookies += "c" + std::to_string(i) + "=v; ";  // under the 1 MiB file cap
  cookies += "vyk_session=tok";
  data.write("session.json", json::to_compact(records::PersistedSession{cookies, std::nullopt, 5}));
  auto client = make_client();
  const auto kept = client->jar().cookies();
  EXPECT_EQ(kept.size(), CookieJar::kMaxCookies);
  EXPECT_EQ(kept.back().name, "vyk_session");
  const std::string sent = cookie_sent(*client);
  EXPECT_LE(sent.size(), CookieJar::kMaxBytes + 2 * CookieJar::kMaxCookies);
  EXPECT_TRUE(sent.ends_with("vyk_session=tok")) << sent.substr(0, 80);
}

// Sign-out while replies are in flight: a reply that refreshes the session
// cookie after it puts nothing back, neither in the jar nor in session.json.
TEST_F(OrvanClientTest, SignOutWinsOverARefreshingReplyInFlight) {
  auto client = make_client();
  const auto me = [&] {
    auto promise = std::make_shared<std::promise<ClientResult<std::optional<records::OrvanUser>>>>();
    client->fetch_me([promise](auto result) { promise->set_value(std::move(result)); });
    return promise->get_future();
  };
  client->jar().add(host_only_cookie("127.0.0.1", {"vyk_session", "tok_demo"}));
  fake::ScriptedReply refreshing;
  refreshing.stall_head = true;
  refreshing.headers = {{"Set-Cookie", "vyk_session=refreshed; Path=/"}};
  refreshing.body = R"({"user":{"id":"usr_demo"}})";
  service.script("GET", "/api/auth/me", refreshing);
  auto in_flight = me();
  ASSERT_TRUE(service.wait_for_requests("/api/auth/me", 1, std::chrono::seconds(60)));

  auto signed_out = std::make_shared<std::promise<void>>();
  client->logout([signed_out] { signed_out->set_value(); });
  signed_out->get_future().get();
  EXPECT_EQ(service.requests_to("/api/auth/me").back().method, "DELETE");
  EXPECT_EQ(service.requests_to("/api/auth/me").back().header("cookie"), "vyk_session=tok_demo");

  service.release_stalls();
  auto late = in_flight.get();
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(client->cookie_header_for(), "");
  EXPECT_TRUE(client->jar().cookies().empty());
  EXPECT_FALSE(client->current_user());
  EXPECT_EQ(session_text(), "(none)");
}

// The stored session names the origin it was stored for; a base URL of
// another origin (another name for the same host, another port) starts
// signed out with nothing replayed, and says so.
TEST_F(OrvanClientTest, AStoredSessionIsReplayedOnlyToItsOrigin) {
  const std::string port = std::to_string(service.port());
  const std::string origin = "http://127.0.0.1:" + port;
  ASSERT_TRUE(login(*make_client()).ok());
  auto stored = SessionStore(data.path()).load();
  ASSERT_TRUE(stored && stored->origin) << session_text();
  EXPECT_EQ(*stored->origin, origin);

  auto again = make_client(origin + "/");
  EXPECT_TRUE(again->current_user());
  EXPECT_NE(cookie_sent(*again), "");

  for (const std::string& other : {"http://localhost:" + port, "http://127.0.0.1:" + std::to_string(service.port() + 1),
                                   "https://127.0.0.1:" + port}) {
    testing::LogCapture log;
    auto elsewhere = make_client(other);
    EXPECT_FALSE(elsewhere->current_user()) << other;
    EXPECT_TRUE(elsewhere->jar().cookies().empty()) << other;
    EXPECT_EQ(log.messages("INFO"), std::vector<std::string>{"the stored session belongs to " + origin + ", not to " +
                                                             other + "; starting signed out"})
        << other;
  }
  auto localhost = make_client("http://localhost:" + port);
  EXPECT_EQ(cookie_sent(*localhost), "") << "nothing reaches the other origin";
}

TEST_F(OrvanClientTest, SessionFileIsPrivateAndReplacedWhole) {
  SessionStore store(data.path() / "nested" / "VYK Zelt");
  ASSERT_TRUE(store.save({"a=1; b=2", records::OrvanUser{"u1"}, 42}).ok());
  auto first = platform::read_file(store.file());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.content, json::to_pretty(records::PersistedSession{"a=1; b=2", records::OrvanUser{"u1"}, 42}));
  EXPECT_FALSE(first.content.ends_with("\n"));
  EXPECT_TRUE(vyk::testing::only_owner_may_access(store.file()));
  EXPECT_TRUE(vyk::testing::only_owner_may_access(store.file().parent_path()));

  ASSERT_TRUE(store.save({"", std::nullopt, 7}).ok());
  EXPECT_EQ(store.load()->cookies, "");
  EXPECT_EQ(store.load()->created_at, 7u);
  EXPECT_FALSE(std::filesystem::exists(store.file().string() + ".tmp"));
  ASSERT_TRUE(store.remove().ok());
  EXPECT_FALSE(store.load());
  EXPECT_TRUE(store.remove().ok());  // nothing left to remove
}

TEST_F(OrvanClientTest, SessionThatCannotBeStoredIsLoggedAndSignsIn) {
  // A sign-in whose session cannot be stored still signs in, and says so.
  std::filesystem::create_directories(session_file() / "in-the-way");
  {
    testing::LogCapture log;
    auto client = make_client();
    ASSERT_TRUE(login(*client).ok());
    const auto warnings = log.messages("WARN");
    ASSERT_FALSE(warnings.empty());
    for (const auto& warning : warnings) {
      EXPECT_TRUE(warning.starts_with("could not store the session in " + session_file().string() + ": rename: "))
          << warning;
    }
  }
}

#ifndef _WIN32
// The data folder's entries are made undeletable through its mode bits.
TEST_F(OrvanClientTest, SessionThatCannotBeRemovedIsEmptiedAndSignsNobodyInLater) {
  // The session file is written on the stack's delivery lane: here each of
  // its tasks runs at once on a thread without the rights.
  HttpStackOptions restricted;
  std::atomic<bool> dropped{true};
  restricted.deliver = [&dropped](std::function<void()> task) {
    if (!testing::run_without_override_rights(task)) dropped = false;
  };
  HttpStack restricted_http(restricted);
  auto created = OrvanClient::create(
      {service.url(), data.path(), default_user_agent(), std::chrono::seconds(10), &restricted_http});
  ASSERT_TRUE(created.ok());
  auto client = created.value();
  ASSERT_TRUE(login(*client).ok());
  auto stored = SessionStore(data.path()).load();
  ASSERT_TRUE(stored && stored->user && !stored->cookies.empty()) << session_text();

  // A data folder whose entries cannot be deleted: sign-out empties the file
  // where it lies, so the next start replays no cookie and restores no user.
  ::chmod(data.path().c_str(), 0500);
  testing::LogCapture log;
  logout(*client);
  ::chmod(data.path().c_str(), 0700);
  ASSERT_TRUE(dropped);
  const auto warnings = log.messages("WARN");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "could not remove the stored session " + session_file().string() +
                             ": remove: Permission denied (emptied instead)");
  EXPECT_EQ(session_text(), json::to_pretty(records::PersistedSession{}));
  auto restarted = make_client();
  EXPECT_EQ(restarted->current_user(), std::nullopt);
  EXPECT_EQ(cookie_sent(*restarted), "");
}
#endif

}  // namespace
}  // namespace vyk::orvan
