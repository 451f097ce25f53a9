// The service commands against the stand-in service: each command's main
// path with the demo account, and the failure rows with their exact texts
// and what they leave in session.json.
#include "commands/service_commands.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "orvan/body_text.hpp"
#include "orvan/care_api.hpp"
#include "orvan/url_rules.hpp"
#include "support/command_answers.hpp"
#include "support/log_capture.hpp"
#include "support/private_file.hpp"
#include "support/service_fixture.hpp"

namespace vyk::bridge {
// Lets googletest print an Answer in failure messages as "resolve <json>" or "reject <json>"; it
// sits in the bridge namespace so argument-dependent lookup finds it.
inline void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.ok ? "resolve " : "reject ") << answer.json;
}
}  // namespace vyk::bridge

namespace vyk::commands {
namespace {

using namespace waited;  // NOLINT: the commands, each waited for

using bridge::Answer;
using fake::ScriptedReply;

// The demo user's profile as the commands answer it, in camelCase; kSignedIn and kSignedOut are
// the two auth states compared with get_auth_state and login.
const std::string kDemoProfile =
    R"({"id":"usr_demo","email":"demo@vyk-zelt.example","displayName":"Demo Rig Owner","affiliateTier":"silver",)"
    R"("referralCode":"DEMO42","totalReferrals":7,"totalAffiliateEarningsEur":84.5})";
const std::string kSignedIn = R"({"isLoggedIn":true,"user":)" + kDemoProfile + R"(,"sessionExpiresAt":null})";
const std::string kSignedOut = R"({"isLoggedIn":false,"user":null,"sessionExpiresAt":null})";

// Rejected answers carry their text as a JSON string, which is why prefix checks in this file
// start with an escaped quote.
Answer rejected(const std::string& text) {
  return Answer::reject(text);
}

// Builds a scripted reply with a JSON content type unless another is given; rows with plain-text
// bodies pass text/plain.
ScriptedReply reply(int status, std::string body, std::string content_type = "application/json") {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// The host of the built-in service URL; the checkout's unreachable text names this host even when
// the request went to another URL.
std::string service_host() {
  return orvan::parse_http_url(build::service_url)->host;
}

class ServiceCommandsTest : public testing::ServiceTest {
 protected:
  void SetUp() override { client = make_client(); }

  // ASSERT inside a helper returns only from the helper, so the calling test carries on after a
  // failed sign-in.
  void sign_in() { ASSERT_EQ(login(*client, fake::kDemoEmail, fake::kDemoPassword), Answer::resolve_json(kSignedIn)); }

  std::string base() const { return service.url(); }

  std::shared_ptr<orvan::OrvanClient> client;
};

// ---- Sign-in, restart, sign-out ----

TEST_F(ServiceCommandsTest, SignInSurvivesARestartAndSignOutForgetsEverything) {
  // With no session.json the client answers signed out.
  EXPECT_EQ(get_auth_state(*client), Answer::resolve_json(kSignedOut));
  {
    // The capture is scoped to the sign-in so the counts cover only its lines; the password must
    // never reach the log.
    testing::LogCapture log;
    sign_in();
    EXPECT_EQ(log.count("INFO", "login succeeded for user usr_demo"), 1);
    EXPECT_FALSE(log.contains(fake::kDemoPassword));
  }
  // The stored record holds the cookie jar's text, the user, and created_at as Unix seconds, which
  // must be past 1,700,000,000 and so not zero.
  auto stored = json::from_json<records::PersistedSession>(session_text());
  ASSERT_TRUE(stored) << session_text();
  EXPECT_TRUE(stored->cookies.starts_with("vyk_session=tok"));
  EXPECT_EQ(stored->user->id, "usr_demo");
  EXPECT_GT(stored->created_at, 1'700'000'000u);
  EXPECT_TRUE(testing::only_owner_may_access(session_file()));
  EXPECT_EQ(service.requests_to("/api/auth/login").at(0).body,
            R"({"email":"demo@vyk-zelt.example","password":"orvan-demo"})");

  // A restart: a new client replays the cookie and the user, without a request.
  service.reset();
  auto restarted = make_client();
  EXPECT_EQ(get_auth_state(*restarted), Answer::resolve_json(kSignedIn));
  EXPECT_TRUE(service.requests().empty());

  // The replayed cookie still signs the requests: the service's data for the
  // user comes back (the fake forgot its sessions on reset, so sign in again
  // and restart once more).
  sign_in();
  auto again = make_client();
  // Signed out, this command answers null, so a non-null answer shows the replayed cookie was
  // accepted.
  EXPECT_EQ(get_vyk_zelt_referrals(*again).ok, true);
  EXPECT_NE(get_vyk_zelt_referrals(*again), Answer::null());

  testing::LogCapture log;
  // Sign-out answers null, logs once, deletes session.json and leaves the client signed out.
  EXPECT_EQ(logout(*again), Answer::null());
  EXPECT_EQ(log.count("INFO", "logged out"), 1);
  EXPECT_EQ(session_text(), "(none)");
  EXPECT_EQ(get_auth_state(*again), Answer::resolve_json(kSignedOut));
  // The jar is emptied whatever the service did: nothing acts as the user.
  service.reset();
  // After a reset the balance request must carry an empty cookie header, so no cookie survived
  // sign-out in memory.
  get_balance(*again, base());
  EXPECT_EQ(service.requests_to("/api/vyk-zelt/balance").at(0).header("cookie"), "");
}

// Sign-out must finish locally when the service cannot be reached, and a second sign-out with no
// file still answers null.
TEST_F(ServiceCommandsTest, SignOutWithTheServiceDownStillSignsOut) {
  sign_in();
  // The same sign-in, stored for a service that no longer answers.
  orvan::SessionStore store(data.path());
  auto stored = store.load();
  ASSERT_TRUE(stored);
  const std::string closed = testing::closed_port_url();
  // The stored origin is changed to the closed port's, the URL the offline client is made for, and
  // saved before that client loads it.
  stored->origin = orvan::origin_of(std::string_view(closed));
  ASSERT_TRUE(store.save(*stored).ok());
  auto offline = make_client(closed);
  EXPECT_EQ(get_auth_state(*offline), Answer::resolve_json(kSignedIn));
  EXPECT_EQ(logout(*offline), Answer::null());
  EXPECT_EQ(get_auth_state(*offline), Answer::resolve_json(kSignedOut));
  EXPECT_EQ(session_text(), "(none)");
  EXPECT_EQ(logout(*offline), Answer::null());  // again, with no file
}

// Each row starts from a stored session of usr_prev and checks the rejection text, that the
// in-memory user stays usr_prev, and what session.json holds afterwards.
TEST_F(ServiceCommandsTest, SignInFailureRows) {
  // The previous session as pretty JSON, compared byte for byte with the file after the rows that
  // must leave it alone.
  const std::string stored_before =
      json::to_pretty(records::PersistedSession{"vyk_session=old", records::OrvanUser{"usr_prev"}, 100});
  const std::string new_cookie = "vyk_session=fresh; Path=/";
  // Adds a Set-Cookie for a fresh session to a confirmation reply; it is the cookie the rewritten
  // rows expect in the file.
  auto with_cookie = [&](ScriptedReply r) {
    r.headers.emplace_back("Set-Cookie", new_cookie);
    return r;
  };
  // The text for a confirmation that names no user depends on the data directory, so it is built
  // from its path.
  const std::string cookie_text = orvan::cookie_failure_text(data.path());
  std::string long_junk;
  // 1000 copies of a two-byte UTF-8 character, 2000 bytes; the expected message keeps the first
  // 300 code points, 600 bytes, so the cut must count code points, not bytes.
  for (int i = 0; i < 1000; ++i) long_junk += "\u00e9";

  struct Case {
    const char* name;
    // An absent login or confirmation reply leaves the service's own answer for that endpoint,
    // which accepts the demo account.
    std::optional<ScriptedReply> login_reply;
    std::optional<ScriptedReply> me_reply;
    std::string text;
    bool rewritten;  // session.json now holds the new cookie with no user
  };
  // A login refusal reports the error member when it is a string, empty included, and the whole
  // body otherwise; a confirmation 401 leaves the file alone, while confirmations after a new
  // cookie rewrite it without a user.
  const Case cases[] = {
      {"refused with an error member",
       reply(401, R"({"error":"Invalid credentials"})"),
       {},
       "authentication failed: Invalid credentials",
       false},
      {"refused with an empty error", reply(401, R"({"error":""})"), {}, "authentication failed: ", false},
      {"refused, error not a string", reply(400, R"({"error":5})"), {}, R"(authentication failed: {"error":5})", false},
      {"refused with an array", reply(403, R"(["no"])"), {}, R"(authentication failed: ["no"])", false},
      {"refused with plain text",
       reply(500, "upstream down", "text/plain"),
       {},
       "authentication failed: upstream down",
       false},
      {"refused with nothing", reply(401, ""), {}, "authentication failed: ", false},
      {"confirmation 401", {}, reply(401, R"({"error":"no session"})"), "authentication failed: " + cookie_text, false},
      {"confirmation names nobody",
       {},
       with_cookie(reply(200, R"({"user":null})")),
       "authentication failed: " + cookie_text,
       true},
      {"confirmation empty object", {}, with_cookie(reply(200, "{}")), "authentication failed: " + cookie_text, true},
      {"confirmation 500 with a new cookie",
       {},
       with_cookie(reply(500, "boom", "text/plain")),
       "API error: 500 \u2014 boom",
       true},
      {"confirmation not JSON",
       {},
       with_cookie(reply(200, long_junk, "text/plain")),
       "authentication failed: parse /api/auth/me response failed: " +
           json::from_json<records::SessionResponse>(long_junk).error().message() +
           " \u2014 body was: " + orvan::first_code_points(long_junk, 300),
       true},
  };
  for (const auto& c : cases) {
    // Resetting the service and rewriting session.json keeps one row's scripts and file from
    // reaching the next.
    service.reset();
    data.write("session.json", stored_before);
    auto previous = make_client();
    ASSERT_EQ(previous->current_user()->id, "usr_prev");
    if (c.login_reply) service.script("POST", "/api/auth/login", *c.login_reply);
    if (c.me_reply) service.script("GET", "/api/auth/me", *c.me_reply);
    EXPECT_EQ(login(*previous, fake::kDemoEmail, fake::kDemoPassword), rejected(c.text)) << c.name;
    EXPECT_EQ(previous->current_user()->id, "usr_prev") << c.name;
    if (c.rewritten) {
      auto stored = json::from_json<records::PersistedSession>(session_text());
      ASSERT_TRUE(stored) << c.name;
      EXPECT_TRUE(stored->cookies.find("vyk_session=fresh") != std::string::npos) << c.name;
      // The new cookie is stored with no user, so it is never paired with the previous user.
      EXPECT_FALSE(stored->user) << c.name << ": the new cookie is never stored under the previous user";
    } else {
      EXPECT_EQ(session_text(), stored_before) << c.name;
    }
  }
}

TEST_F(ServiceCommandsTest, SignInTransportFailuresAndOddUsers) {
  auto offline = make_client(testing::closed_port_url());
  // A refused connection rejects with the transport prefix, not as an authentication failure.
  auto down = login(*offline, "a@b", "pw");
  EXPECT_FALSE(down.ok);
  EXPECT_TRUE(down.json.starts_with("\"HTTP error: ")) << down.json;

  // A confirmation that never arrives (within the deadline) is a transport failure.
  auto quick = make_client({}, std::chrono::seconds(1));
  ScriptedReply stall;
  stall.stall_head = true;
  service.script("GET", "/api/auth/me", stall);
  auto late = login(*quick, fake::kDemoEmail, fake::kDemoPassword);
  EXPECT_TRUE(late.json.starts_with("\"HTTP error: ")) << late.json;

  // A service that sets no cookie and names a user with only an id.
  service.reset();
  service.script("POST", "/api/auth/login", reply(200, "{}"));
  service.script("GET", "/api/auth/me", reply(200, R"({"user":{"id":"bare"}})"));
  // Missing profile fields take defaults: empty email, "(unnamed)", a null tier, a dash for the
  // code and zero counts; with no Set-Cookie the stored cookie text is empty.
  EXPECT_EQ(login(*client, "x", ""),
            Answer::resolve_json("{\"isLoggedIn\":true,\"user\":{\"id\":\"bare\",\"email\":\"\","
                                 "\"displayName\":\"(unnamed)\",\"affiliateTier\":null,\"referralCode\":\"\u2014\","
                                 "\"totalReferrals\":0,\"totalAffiliateEarningsEur\":0.0},\"sessionExpiresAt\":null}"));
  EXPECT_EQ(json::from_json<records::PersistedSession>(session_text())->cookies, "");
}

TEST_F(ServiceCommandsTest, PasswordResetSendsTheAddressAndNeverFails) {
  // Password reset answers null on success, on a 500 with a non-JSON body, for an empty address
  // and for an unreachable service, and logs nothing when unreachable.
  EXPECT_EQ(request_password_reset(*client, base(), "someone@example.org"), Answer::null());
  EXPECT_EQ(service.requests_to("/api/auth/forgot-password").at(0).body, R"({"email":"someone@example.org"})");
  service.script("POST", "/api/auth/forgot-password", reply(500, "not json"));
  EXPECT_EQ(request_password_reset(*client, base(), ""), Answer::null());
  testing::LogCapture log;
  EXPECT_EQ(request_password_reset(*client, testing::closed_port_url(), "x"), Answer::null());
  EXPECT_TRUE(log.lines().empty());
}

// ---- Referrals and leaderboard ----

TEST_F(ServiceCommandsTest, ReferralCommandsSignedOut) {
  // Signed out, the summary is a placeholder built without any request, the link falls back to the
  // site's referrals page and the rig referrals answer null.
  EXPECT_EQ(get_referral_summary(*client),
            Answer::resolve_json("{\"myCode\":\"\u2014\u2014\u2014\",\"myTier\":\"\u2014\",\"totalReferrals\":0,"
                                 "\"totalEarningsEur\":0.0,\"pendingPayoutEur\":0.0,\"rank\":null}"));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(copy_referral_link(*client), Answer::resolve(std::string(build::site_url) + "/referrals"));
  EXPECT_EQ(get_vyk_zelt_referrals(*client), Answer::null());
}

TEST_F(ServiceCommandsTest, ReferralCommandsSignedIn) {
  sign_in();
  // The code, tier and total come from the profile; the pending payout and rank come from the
  // service's referral and leaderboard data.
  EXPECT_EQ(get_referral_summary(*client),
            Answer::resolve_json(R"({"myCode":"DEMO42","myTier":"silver","totalReferrals":7,)"
                                 R"("totalEarningsEur":84.5,"pendingPayoutEur":12.5,"rank":3})"));
  EXPECT_EQ(copy_referral_link(*client), Answer::resolve(std::string(build::site_url) + "/r/DEMO42"));
  auto leaderboard = get_referral_leaderboard(*client);
  EXPECT_TRUE(leaderboard.json.starts_with(
      R"([{"rank":1,"displayName":"Aurora Builds","affiliateTier":"gold","totalReferrals":41,"totalEarningsEur":512.0},)"))
      << leaderboard.json;
  // Leaderboard answers drop the users' ids, so no "usr_" may appear in them.
  EXPECT_EQ(leaderboard.json.find("usr_"), std::string::npos);
  auto summary = get_vyk_zelt_referrals(*client);
  EXPECT_TRUE(summary.json.starts_with(R"({"code":"DEMO42","link":"https://vyk-zelt.example/r/DEMO42",)"))
      << summary.json;
}

TEST_F(ServiceCommandsTest, ReferralSummaryRankAndPendingPayoutRows) {
  sign_in();
  const std::string entry = R"({"rank":%R,"id":"%I","display_name":"n","affiliate_code":"c","affiliate_tier":"t",)"
                            R"("total_referrals":1,"total_earnings":1.0})";
  // A false -Wrestrict of GCC 12 at -O3 (bug 105329) inside the inlined
  // std::string copy, which cannot overlap here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  auto make_entry = [&](int rank, const std::string& id) {
    std::string e = entry;
    e.replace(e.find("%R"), 2, std::to_string(rank));
    e.replace(e.find("%I"), 2, id);
    return e;
  };
#pragma GCC diagnostic pop
  struct Case {
    const char* name;
    std::string leaderboard;
    std::optional<ScriptedReply> referrals;
    std::string rank;
    std::string pending;
  };
  // The rank is that of the first board entry whose id equals the user's exactly, so USR_DEMO
  // misses; the pending payout comes from /api/referrals, where any failure, a non-JSON body or a
  // null summary gives 0.0 rather than a rejection.
  const Case cases[] = {
      {"first of two matches",
       "[" + make_entry(9, "usr_demo") + "," + make_entry(2, "usr_demo") + "]",
       {},
       "9",
       "12.5"},
      {"no match", "[" + make_entry(1, "USR_DEMO") + "]", {}, "null", "12.5"},
      {"empty board", "[]", {}, "null", "12.5"},
      {"referrals 401", "[]", reply(401, "{}"), "null", "0.0"},
      {"referrals 500", "[]", reply(500, R"({"summary":{"pending_total_eur":3}})"), "null", "0.0"},
      {"referrals not JSON", "[]", reply(200, "<html>"), "null", "0.0"},
      {"summary null", "[]", reply(200, R"({"summary":null})"), "null", "0.0"},
  };
  for (const auto& c : cases) {
    service.script("GET", "/api/affiliates/leaderboard", reply(200, R"({"leaderboard":)" + c.leaderboard + "}"));
    // Rows without a referrals reply get the service's default, whose pending total is 12.5.
    if (c.referrals) service.script("GET", "/api/referrals", *c.referrals);
    auto answer = get_referral_summary(*client);
    // Both values are matched at the end of the answer, so the key order pendingPayoutEur then
    // rank is part of the check.
    EXPECT_NE(answer.json.find("\"pendingPayoutEur\":" + c.pending + ",\"rank\":" + c.rank + "}"), std::string::npos)
        << c.name << ": " << answer.json;
  }

  service.script("GET", "/api/affiliates/leaderboard", reply(500, "board down", "text/plain"), 2);
  // A failing board rejects both the summary and the leaderboard with the API error text.
  EXPECT_EQ(get_referral_summary(*client), rejected("API error: 500 \u2014 board down"));
  EXPECT_EQ(get_referral_leaderboard(*client), rejected("API error: 500 \u2014 board down"));
  // The seven rows sent seven referrals requests; the count stays at seven, so the summary reads
  // the board first and stops when it fails.
  EXPECT_TRUE(service.requests_to("/api/referrals").size() == 7u);  // none after the failed board
}

TEST_F(ServiceCommandsTest, LeaderboardKeepsTheServiceOrderAndRefusesBadReplies) {
  // Service order is kept, rank 5 before rank 1; extra members such as joined_at are ignored, and
  // integer 0 earnings are answered as 0.0.
  service.script("GET", "/api/affiliates/leaderboard",
                 reply(200, R"({"leaderboard":[{"rank":5,"id":"a","display_name":"Five","affiliate_code":"x",)"
                            R"("affiliate_tier":"t","total_referrals":0,"total_earnings":0,"joined_at":null},)"
                            R"({"rank":1,"id":"b","display_name":"One","affiliate_code":"y","affiliate_tier":"t",)"
                            R"("total_referrals":2,"total_earnings":1.5}]})"));
  EXPECT_EQ(get_referral_leaderboard(*client),
            Answer::resolve_json(R"([{"rank":5,"displayName":"Five","affiliateTier":"t","totalReferrals":0,)"
                                 R"("totalEarningsEur":0.0},{"rank":1,"displayName":"One","affiliateTier":"t",)"
                                 R"("totalReferrals":2,"totalEarningsEur":1.5}])"));
  service.script("GET", "/api/affiliates/leaderboard", reply(200, R"({"leaderboard":[]})"));
  EXPECT_EQ(get_referral_leaderboard(*client), Answer::resolve_json("[]"));
  // A reply without the leaderboard member rejects with the parser's message and position.
  service.script("GET", "/api/affiliates/leaderboard", reply(200, R"({"board":[]})"));
  EXPECT_EQ(get_referral_leaderboard(*client),
            rejected("parse error: missing field `leaderboard` at line 1 column 12"));
}

TEST_F(ServiceCommandsTest, RigReferralsRows) {
  // Rig referrals reject a non-2xx as "API error: status — body", a reply missing code with a
  // parse error, and an unreachable service with the transport prefix.
  service.script("GET", "/api/vyk-zelt/referrals", reply(403, "forbidden", "text/plain"));
  EXPECT_EQ(get_vyk_zelt_referrals(*client), rejected("API error: 403 \u2014 forbidden"));
  service.script("GET", "/api/vyk-zelt/referrals", reply(200, "{}"));
  auto bad = get_vyk_zelt_referrals(*client);
  EXPECT_TRUE(bad.json.starts_with("\"parse error: missing field `code`")) << bad.json;
  auto offline = make_client(testing::closed_port_url());
  EXPECT_TRUE(get_vyk_zelt_referrals(*offline).json.starts_with("\"HTTP error: "));
}

TEST_F(ServiceCommandsTest, ReferralLinkFallsBackToJoin) {
  // A stored user with no affiliate_code links to /r/JOIN, while an empty code is used as it
  // stands, giving /r/ with nothing after it.
  data.write("session.json", R"({"cookies":"","user":{"id":"u"},"created_at":1})");
  EXPECT_EQ(copy_referral_link(*make_client()), Answer::resolve(std::string(build::site_url) + "/r/JOIN"));
  data.write("session.json", R"({"cookies":"","user":{"id":"u","affiliate_code":""},"created_at":1})");
  EXPECT_EQ(copy_referral_link(*make_client()), Answer::resolve(std::string(build::site_url) + "/r/"));
}

// ---- Care and balance ----

TEST_F(ServiceCommandsTest, StatusCommandsAnswerFallbacksOrTheServiceJson) {
  auto offline = make_client(testing::closed_port_url());
  {
    testing::LogCapture log;
    // Unreachable, both status commands resolve a fallback marked unavailable instead of
    // rejecting, and each logs one DEBUG line naming itself.
    EXPECT_EQ(
        get_care_status(*offline, testing::closed_port_url()),
        Answer::resolve_json(R"({"authenticated":false,"cardOnFile":false,"subscribed":false,"unavailable":true})"));
    EXPECT_EQ(get_balance(*offline, testing::closed_port_url()),
              Answer::resolve_json(R"({"signedIn":false,"unavailable":true})"));
    EXPECT_EQ(log.messages("DEBUG").size(), 2u);
    EXPECT_TRUE(log.messages("DEBUG").at(0).starts_with("care status unreachable: "));
    EXPECT_TRUE(log.messages("DEBUG").at(1).starts_with("balance unreachable: "));
  }
  ScriptedReply refusal = reply(503, "");
  // The 503's body is stalled, so the answer, which then carries httpStatus, is built from the
  // status alone; release_stalls lets those replies end afterwards.
  refusal.stall_body = true;  // never read
  service.script("GET", "/api/vyk-zelt/care-status", refusal);
  service.script("GET", "/api/vyk-zelt/balance", refusal);
  EXPECT_EQ(
      get_care_status(*client, base()),
      Answer::resolve_json(
          R"({"authenticated":false,"cardOnFile":false,"httpStatus":503,"subscribed":false,"unavailable":true})"));
  EXPECT_EQ(get_balance(*client, base()),
            Answer::resolve_json(R"({"httpStatus":503,"signedIn":false,"unavailable":true})"));
  service.release_stalls();

  struct Case {
    std::string body;
    Answer care;
  };
  // Care status passes any JSON through with object keys sorted at every depth; an empty body,
  // invalid UTF-8, or a body past kMaxStatusReplyBytes rejects with the parser's text or the size
  // text.
  const Case cases[] = {
      {R"({"z":1,"a":{"y":[1,2.5,"s"],"b":null}})", Answer::resolve_json(R"({"a":{"b":null,"y":[1,2.5,"s"]},"z":1})")},
      {"[3,1]", Answer::resolve_json("[3,1]")},
      {"\"text\"", Answer::resolve_json("\"text\"")},
      {"", rejected("could not read care status: EOF while parsing a value at line 1 column 0")},
      {"{\"a\":\"\xFF\"}", rejected("could not read care status: invalid unicode code point at line 1 column 7")},
      // A record's reply far past any record's size is refused as it arrives.
      {"{\"pad\":\"" + std::string(orvan::kMaxStatusReplyBytes, 'x') + "\"}",
       rejected("could not read care status: reply body exceeds 65536 bytes")},
      {"{\"pad\":\"" + std::string(orvan::kMaxStatusReplyBytes - 20, 'x') + "\"}",
       Answer::resolve_json("{\"pad\":\"" + std::string(orvan::kMaxStatusReplyBytes - 20, 'x') + "\"}")},
  };
  for (const auto& c : cases) {
    service.script("GET", "/api/vyk-zelt/care-status", reply(200, c.body));
    EXPECT_EQ(get_care_status(*client, base()), c.care) << c.body;
  }
  // A non-JSON balance reply rejects with the balance's own prefix.
  service.script("GET", "/api/vyk-zelt/balance", reply(200, "nope"));
  EXPECT_TRUE(get_balance(*client, base()).json.starts_with("\"could not read balance: "));

  sign_in();
  // Signed in, the balance comes back with sorted keys and signedIn true.
  EXPECT_EQ(get_balance(*client, base()),
            Answer::resolve_json(R"({"availableEur":20.0,"currency":"EUR","pendingEur":10.0,"signedIn":true})"));
}

TEST_F(ServiceCommandsTest, CheckoutRows) {
  struct Case {
    ScriptedReply reply;
    Answer answer;
  };
  // A url member resolves as a plain string, even when empty; an error member wins over a url,
  // even when empty; with neither, the reply rejects; a non-string url and non-2xx statuses reject
  // with their texts, an unknown code naming no reason.
  const Case cases[] = {
      {reply(200, R"({"url":"https://pay.example/cs_1"})"), Answer::resolve(std::string("https://pay.example/cs_1"))},
      {reply(200, R"({"url":""})"), Answer::resolve(std::string())},
      {reply(200, R"({"error":"","url":"https://pay.example/x"})"), rejected("")},
      {reply(200, R"({"error":"card declined"})"), rejected("card declined")},
      {reply(200, "{}"), rejected("checkout URL missing from reply")},
      {reply(200, R"({"url":5})"),
       rejected("could not parse checkout reply: invalid type: integer `5`, expected a string at line 1 column 8")},
      {reply(404, "gone"), rejected("checkout endpoint returned HTTP 404 Not Found")},
      {reply(599, ""), rejected("checkout endpoint returned HTTP 599 <unknown status code>")},
  };
  for (const auto& c : cases) {
    service.script("POST", "/api/vyk-zelt/care-subscription", c.reply);
    EXPECT_EQ(get_care_checkout_url(*client, base()), c.answer) << c.reply.body;
  }
  // An unreachable checkout names the built-in service host, not the port it tried.
  auto down = get_care_checkout_url(*client, testing::closed_port_url());
  EXPECT_TRUE(down.json.starts_with("\"could not reach " + service_host() + ": ")) << down.json;

  sign_in();
  // A base with a trailing slash is joined as it stands, so the target starts with two slashes and
  // the service answers 404.
  EXPECT_EQ(get_care_checkout_url(*client, base() + "/"),
            rejected("checkout endpoint returned HTTP 404 Not Found"));  // a doubled slash is sent as is
  EXPECT_EQ(service.requests().back().target, "//api/vyk-zelt/care-subscription");
  EXPECT_EQ(get_care_checkout_url(*client, base()),
            Answer::resolve(std::string("https://vyk-zelt.example/checkout/cs_demo")));
}

// ---- News and payout account ----

TEST_F(ServiceCommandsTest, NewsFeedRows) {
  // The service's default feed; its first item, and the last item's null externalUrl and version,
  // are checked.
  auto feed = get_news_feed(*client);
  ASSERT_TRUE(feed.ok);
  EXPECT_TRUE(feed.json.starts_with(R"([{"id":"n-0101","title":"VYK ZELT 0.10.1 is out",)")) << feed.json;
  EXPECT_NE(feed.json.find(R"("externalUrl":null,"version":null,"publishedAt":"2026-11-20T15:30:00Z"}])"),
            std::string::npos);

  service.script("GET", "/api/vyk-zelt/news", reply(200, R"({"items":[]})"));
  EXPECT_EQ(get_news_feed(*client), Answer::resolve_json("[]"));
  // A reply without items rejects with the parser's position; a non-2xx body, even an empty one,
  // follows "API error: status — ".
  service.script("GET", "/api/vyk-zelt/news", reply(200, R"({"news":[]})"));
  EXPECT_EQ(get_news_feed(*client), rejected("parse error: missing field `items` at line 1 column 11"));
  service.script("GET", "/api/vyk-zelt/news", reply(404, "no news here", "text/plain"));
  EXPECT_EQ(get_news_feed(*client), rejected("API error: 404 \u2014 no news here"));
  service.script("GET", "/api/vyk-zelt/news", reply(404, ""));
  EXPECT_EQ(get_news_feed(*client), rejected("API error: 404 \u2014 "));
  ScriptedReply cut = reply(500, "x");
  // The reply announces 1000 bytes but stops after 10, so reading the body fails and the answer is
  // a transport error whatever the status.
  cut.body_size = 1000;
  cut.cut_after = 10;  // unreadable body: an HTTP error whatever the status
  service.script("GET", "/api/vyk-zelt/news", cut);
  EXPECT_TRUE(get_news_feed(*client).json.starts_with("\"HTTP error: "));
}

TEST_F(ServiceCommandsTest, PayoutAccountRows) {
  // Signed out, the service's 401 body appears whole in the rejection.
  EXPECT_EQ(get_payout_account(*client, base()), rejected(R"(API error: 401 — {"error":"Not signed in"})"));
  sign_in();
  EXPECT_EQ(get_payout_account(*client, base()),
            Answer::resolve_json(R"({"country":"DE","payoutsEnabled":false,"status":"not_started"})"));
  EXPECT_EQ(start_payout_onboarding(*client, base()),
            Answer::resolve_json(R"({"onboardingUrl":"https://vyk-zelt.example/payouts/onboard/demo"})"));
  // Onboarding is a POST with no body, sent with content-length 0.
  EXPECT_EQ(service.requests().back().header("content-length"), "0");
  service.script("GET", "/api/vyk-zelt/payout-account", reply(200, ""));
  // An empty body is a parse error, while any JSON value, even a bare number, passes through.
  EXPECT_EQ(get_payout_account(*client, base()), rejected("parse error: EOF while parsing a value at line 1 column 0"));
  service.script("GET", "/api/vyk-zelt/payout-account", reply(200, "42"));
  EXPECT_EQ(get_payout_account(*client, base()), Answer::resolve_json("42"));
  auto offline = make_client(testing::closed_port_url());
  // Unreachable, onboarding rejects with the transport prefix.
  EXPECT_TRUE(start_payout_onboarding(*offline, testing::closed_port_url()).json.starts_with("\"HTTP error: "));
}

}  // namespace
}  // namespace vyk::commands
