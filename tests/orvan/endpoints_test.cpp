// Every endpoint's typed call against scripted replies of the stand-in
// service: the status, the body, the body cap and the decoding each call
// applies, and the record or the exact error text it gives.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "json/record.hpp"
#include "orvan/care_api.hpp"
#include "orvan/chat_api.hpp"
#include "orvan/news_api.hpp"
#include "orvan/payout_api.hpp"
#include "orvan/referral_api.hpp"
#include "support/service_fixture.hpp"

namespace vyk::orvan {
namespace {

using fake::ScriptedReply;

// Builds a reply from a status, a whole body and a content type that defaults to JSON. sized and
// unread start from it.
ScriptedReply reply(int status, std::string body, std::string content_type = "application/json") {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// A 2xx reply of `size` bytes, streamed.
ScriptedReply sized(std::size_t size) {
  // body_size sets the streamed length, so a cap is crossed without the test holding that many
  // bytes.
  ScriptedReply r = reply(200, "x");
  r.body_size = size;
  return r;
}

// A refusal whose body never comes: a call that reads it does not end.
ScriptedReply unread(int status) {
  // stall_body holds the body back until release_stalls. Only an endpoint that decides from the
  // status alone calls back, so an endpoint that reads a refusal's body hangs its row.
  ScriptedReply r = reply(status, "");
  r.stall_body = true;
  return r;
}

// An outcome as one line: the value's JSON, or "error: " and the text the
// page would show.
template <class T>
std::string shown_value(const T& value) {
  // Plain JSON values go through to_text and typed records through to_compact, so one template
  // shows both kinds of success.
  if constexpr (std::is_same_v<T, json::Value>) {
    return json::to_text(value);
  } else {
    return json::to_compact(value);
  }
}
// The typed client calls fail with ClientError, which is shown through format_client_error.
std::string shown_error(const ClientError& error) {
  return "error: " + format_client_error(error);
}
// Calls that take a base URL fail with Error, and its message is shown as it stands.
std::string shown_error(const Error& error) {
  return "error: " + error.message();
}
template <class T, class E>
std::string shown(const Result<T, E>& outcome) {
  // A Result tests true on success. The matching overload then shows either the value or the
  // error.
  return outcome ? shown_value(*outcome) : shown_error(outcome.error());
}

// Starts a call and waits for its outcome, shown.
template <class Outcome>
std::string called(const std::function<void(std::function<void(Outcome)>)>& start) {
  // The callback holds the promise through a shared_ptr, so the promise lives as long as any copy
  // of the callback, on whichever thread runs it.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  start([promise](Outcome outcome) { promise->set_value(shown(outcome)); });
  // Blocks until the callback sets the value, so a call that never calls back hangs here.
  return future.get();
}

using Call = std::function<std::string(OrvanClient& client, const std::string& base)>;

// A signed-out reply gives an empty optional, shown as "null".
const Call kMe = [](OrvanClient& c, const std::string&) {
  return called<ClientResult<std::optional<records::OrvanUser>>>([&](auto then) { c.fetch_me(then); });
};
const Call kLeaderboard = [](OrvanClient& c, const std::string&) {
  return called<ClientResult<std::vector<records::AffiliateLeaderboardEntry>>>(
      [&](auto then) { c.fetch_leaderboard(then); });
};
const Call kReferrals = [](OrvanClient& c, const std::string&) {
  return called<ClientResult<records::ReferralsResponse>>([&](auto then) { fetch_referrals(c, then); });
};
// The optional here lets a 401 become "null" instead of an error, unlike kReferrals.
const Call kRigReferrals = [](OrvanClient& c, const std::string&) {
  return called<ClientResult<std::optional<records::VykZeltReferralSummary>>>(
      [&](auto then) { fetch_rig_referrals(c, then); });
};
// Takes base and yields a Result of raw JSON, so its refusals are answered with an "unavailable"
// object rather than an error.
const Call kCareStatus = [](OrvanClient& c, const std::string& base) {
  return called<Result<json::Value>>([&](auto then) { fetch_care_status(c, base, then); });
};
const Call kBalance = [](OrvanClient& c, const std::string& base) {
  return called<Result<json::Value>>([&](auto then) { fetch_balance(c, base, then); });
};
const Call kCheckout = [](OrvanClient& c, const std::string& base) {
  return called<Result<std::string>>([&](auto then) { start_care_checkout(c, base, then); });
};
const Call kChatQuota = [](OrvanClient& c, const std::string& base) {
  return called<Result<json::Value>>([&](auto then) { fetch_chat_quota(c, base, "rig-7", then); });
};
const Call kNews = [](OrvanClient& c, const std::string&) {
  return called<ClientResult<std::vector<records::NewsItem>>>([&](auto then) { fetch_news_feed(c, then); });
};
const Call kPayoutAccount = [](OrvanClient& c, const std::string& base) {
  return called<ClientResult<json::Value>>([&](auto then) { fetch_payout_account(c, base, then); });
};
const Call kPayoutOnboarding = [](OrvanClient& c, const std::string& base) {
  return called<ClientResult<json::Value>>([&](auto then) { start_payout_onboarding(c, base, then); });
};

// The fixture provides `service`, scripted per method and path, and make_client.
class EndpointsTest : public testing::ServiceTest {};

// Rows run in order against one client. Each row scripts its method and path, calls, compares the
// shown outcome, then releases stalls. For /api/auth/me, a 401 means signed out while a 500 is an
// error. The status-style endpoints answer an unread refusal from its status alone with an
// "unavailable" object that carries httpStatus. The status cap accepts a body of exactly
// kMaxStatusReplyBytes: cap minus 2 'y' bytes plus two quotes. One byte more is refused. News has
// the larger kMaxReplyBodyBytes cap.
TEST_F(EndpointsTest, EachEndpointTurnsItsReplyIntoItsRecordOrItsErrorText) {
  // The title holds one byte that is not valid UTF-8. News reads it as UTF-8 whatever charset is
  // declared, so the byte becomes U+FFFD. The leaderboard honours the declared iso-8859-1 and
  // decodes the same kind of byte into the character shown.
  const std::string news_item =
      R"({"id":"n1","title":"caf)"
      "\xE9"
      R"(","body":"b","source":"s","sourceLabel":"S","sourceIcon":"i","publishedAt":"2026-01-01T00:00:00Z"})";
  struct Row {
    const char* name;
    const char* method;
    const char* path;
    ScriptedReply reply;
    Call call;
    std::string outcome;
  };
  // Missing optional members come back as null or zero in the record, as "me: the user" and
  // "referrals: the totals" show. Care status and chat quota echo the service's JSON with its keys
  // in sorted order.
  const std::vector<Row> rows = {
      {"me: the user", "GET", "/api/auth/me", reply(200, R"({"user":{"id":"u1","total_referrals":2}})"), kMe,
       R"({"id":"u1","email":null,"display_name":null,"affiliate_code":null,"affiliate_tier":null,)"
       R"("total_referrals":2,"total_earnings":0.0})"},
      {"me: nobody", "GET", "/api/auth/me", reply(401, "who?"), kMe, "null"},
      {"me: a refusal", "GET", "/api/auth/me", reply(500, "broken"), kMe, "error: API error: 500 \u2014 broken"},
      {"me: not a session", "GET", "/api/auth/me", reply(200, "[]"), kMe,
       "error: authentication failed: parse /api/auth/me response failed: invalid length 0, expected struct "
       "SessionResponse with 1 element at line 1 column 2 \u2014 body was: []"},

      {"leaderboard: entries in order, by the declared charset", "GET", "/api/affiliates/leaderboard",
       reply(200,
             R"({"leaderboard":[{"rank":2,"id":"b","display_name":"Ren)"
             "\xE9"
             R"(e","affiliate_code":"B","affiliate_tier":"gold","total_referrals":1,"total_earnings":1.5}]})",
             "application/json; charset=iso-8859-1"),
       kLeaderboard,
       R"([{"rank":2,"id":"b","display_name":"Ren)"
       "\u00e9"
       R"(e","affiliate_code":"B","affiliate_tier":"gold","total_referrals":1,"total_earnings":1.5,)"
       R"("joined_at":null}])"},
      {"leaderboard: a refusal", "GET", "/api/affiliates/leaderboard", reply(503, "later", "text/plain"), kLeaderboard,
       "error: API error: 503 \u2014 later"},
      {"leaderboard: no entries member", "GET", "/api/affiliates/leaderboard", reply(200, "{}"), kLeaderboard,
       "error: parse error: missing field `leaderboard` at line 1 column 2"},

      {"referrals: the totals", "GET", "/api/referrals", reply(200, R"({"summary":{"pending_total_eur":12.5}})"),
       kReferrals,
       R"({"summary":{"pending_total_eur":12.5,"paid_total_eur":0.0,"pending_count":0,"paid_count":0,)"
       R"("total_count":0}})"},
      {"referrals: nobody, unread", "GET", "/api/referrals", unread(401), kReferrals, "error: not logged in"},
      {"referrals: a refusal", "GET", "/api/referrals", reply(500, "no"), kReferrals,
       "error: API error: 500 \u2014 no"},

      {"rig referrals: nobody, unread", "GET", "/api/vyk-zelt/referrals", unread(401), kRigReferrals, "null"},
      {"rig referrals: the summary", "GET", "/api/vyk-zelt/referrals",
       reply(200, R"({"code":"C","link":"L","availableEur":1,"pendingEur":2,"paidEur":3,"referred":[],)"
                  R"("payoutReady":true,"minimumPayoutEur":25})"),
       kRigReferrals,
       R"({"code":"C","link":"L","availableEur":1.0,"pendingEur":2.0,"paidEur":3.0,"referred":[],)"
       R"("payoutReady":true,"minimumPayoutEur":25.0})"},
      {"rig referrals: a refusal", "GET", "/api/vyk-zelt/referrals", reply(403, "{}"), kRigReferrals,
       "error: API error: 403 \u2014 {}"},

      {"care status: the service's JSON, keys sorted", "GET", "/api/vyk-zelt/care-status",
       reply(200, R"({"z":1,"a":[true]})"), kCareStatus, R"({"a":[true],"z":1})"},
      {"care status: a refusal, unread", "GET", "/api/vyk-zelt/care-status", unread(503), kCareStatus,
       R"({"authenticated":false,"cardOnFile":false,"httpStatus":503,"subscribed":false,"unavailable":true})"},
      {"care status: over its cap", "GET", "/api/vyk-zelt/care-status", sized(kMaxStatusReplyBytes + 1), kCareStatus,
       "error: could not read care status: reply body exceeds 65536 bytes"},
      {"care status: at its cap", "GET", "/api/vyk-zelt/care-status",
       reply(200, "\"" + std::string(kMaxStatusReplyBytes - 2, 'y') + "\""), kCareStatus,
       "\"" + std::string(kMaxStatusReplyBytes - 2, 'y') + "\""},
      {"balance: a refusal, unread", "GET", "/api/vyk-zelt/balance", unread(401), kBalance,
       R"({"httpStatus":401,"signedIn":false,"unavailable":true})"},
      {"balance: an empty body", "GET", "/api/vyk-zelt/balance", reply(200, ""), kBalance,
       "error: could not read balance: EOF while parsing a value at line 1 column 0"},
      {"balance: over its cap", "GET", "/api/vyk-zelt/balance", sized(kMaxStatusReplyBytes + 1), kBalance,
       "error: could not read balance: reply body exceeds 65536 bytes"},

      {"checkout: the URL", "POST", "/api/vyk-zelt/care-subscription", reply(200, R"({"url":"https://pay/x"})"),
       kCheckout, "\"https://pay/x\""},
      {"checkout: the reply's error wins", "POST", "/api/vyk-zelt/care-subscription",
       reply(200, R"({"url":"https://pay/x","error":"declined"})"), kCheckout, "error: declined"},
      {"checkout: neither", "POST", "/api/vyk-zelt/care-subscription", reply(200, "{}"), kCheckout,
       "error: checkout URL missing from reply"},
      {"checkout: not a reply", "POST", "/api/vyk-zelt/care-subscription", reply(200, "[]"), kCheckout,
       "error: could not parse checkout reply: invalid length 0, expected struct Reply with 2 elements at line 1 "
       "column 2"},
      {"checkout: a refusal, unread", "POST", "/api/vyk-zelt/care-subscription", unread(404), kCheckout,
       "error: checkout endpoint returned HTTP 404 Not Found"},

      {"chat quota: the service's JSON", "GET", "/api/vyk-zelt/chat", reply(200, R"({"remaining":3,"a":null})"),
       kChatQuota, R"({"a":null,"remaining":3})"},
      {"chat quota: a refusal, unread", "GET", "/api/vyk-zelt/chat", unread(429), kChatQuota,
       R"({"authenticated":true,"remaining":null,"subscribed":false,"unavailable":true,"unlimited":true})"},
      {"chat quota: not JSON", "GET", "/api/vyk-zelt/chat", reply(200, "<html>"), kChatQuota,
       "error: could not read chat quota: expected value at line 1 column 1"},

      {"news: items, read as UTF-8 whatever is declared", "GET", "/api/vyk-zelt/news",
       reply(200, R"({"items":[)" + news_item + "]}", "application/json; charset=iso-8859-1"), kNews,
       R"([{"id":"n1","title":"caf)"
       "\uFFFD"
       R"(","body":"b","source":"s","sourceLabel":"S","sourceIcon":"i","externalUrl":null,"version":null,)"
       R"("publishedAt":"2026-01-01T00:00:00Z"}])"},
      {"news: a refusal quotes its body", "GET", "/api/vyk-zelt/news", reply(404, "no news", "text/plain"), kNews,
       "error: API error: 404 \u2014 no news"},
      {"news: over the reply cap", "GET", "/api/vyk-zelt/news", sized(kMaxReplyBodyBytes + 1), kNews,
       "error: HTTP error: reply body exceeds 16 MiB"},

      {"payout account: any JSON", "GET", "/api/vyk-zelt/payout-account", reply(200, "42"), kPayoutAccount, "42"},
      {"payout account: a refusal", "GET", "/api/vyk-zelt/payout-account", reply(401, R"({"error":"x"})"),
       kPayoutAccount, R"(error: API error: 401 — {"error":"x"})"},
      {"payout account: empty", "GET", "/api/vyk-zelt/payout-account", reply(200, ""), kPayoutAccount,
       "error: parse error: EOF while parsing a value at line 1 column 0"},
      {"payout onboarding: any JSON", "POST", "/api/vyk-zelt/payout-account", reply(201, R"({"u":1})"),
       kPayoutOnboarding, R"({"u":1})"},
  };
  // A single client serves every row, and rows that share a path script it again before their own
  // call.
  auto client = make_client();
  for (const auto& row : rows) {
    service.script(row.method, row.path, row.reply);
    EXPECT_EQ(row.call(*client, service.url()), row.outcome) << row.name;
    // Lets a held-back body go, so an unread row does not keep the service stalled for the rows
    // after it.
    service.release_stalls();
  }
}

// Nothing answers at closed_port_url. Care status, balance and chat quota still return their
// "unavailable" objects, now without httpStatus since no status arrived. Checkout has its own
// "could not reach" wording, and every typed client call fails with the client's "HTTP error:"
// prefix.
TEST_F(EndpointsTest, AnUnreachableServiceGivesEachEndpointItsOwnAnswer) {
  auto client = make_client(testing::closed_port_url());
  const std::string base = testing::closed_port_url();
  EXPECT_EQ(kCareStatus(*client, base),
            R"({"authenticated":false,"cardOnFile":false,"subscribed":false,"unavailable":true})");
  EXPECT_EQ(kBalance(*client, base), R"({"signedIn":false,"unavailable":true})");
  EXPECT_EQ(kChatQuota(*client, base),
            R"({"authenticated":true,"remaining":null,"subscribed":false,"unavailable":true,"unlimited":true})");
  const std::string checkout = kCheckout(*client, base);
  EXPECT_TRUE(checkout.starts_with("error: could not reach ")) << checkout;
  // These calls all go through the typed client, so they share its transport error text.
  for (const Call& call : {kMe, kLeaderboard, kReferrals, kRigReferrals, kNews, kPayoutAccount, kPayoutOnboarding}) {
    const std::string outcome = call(*client, base);
    EXPECT_TRUE(outcome.starts_with("error: HTTP error: ")) << outcome;
  }
}

}  // namespace
}  // namespace vyk::orvan
