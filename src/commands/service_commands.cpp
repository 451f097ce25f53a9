#include "commands/service_commands.hpp"

#include <memory>

#include "build_settings.hpp"
#include "config/service_config.hpp"
#include "json/record.hpp"
#include "log/logging.hpp"
#include "orvan/body_text.hpp"
#include "orvan/reply_text.hpp"
#include "orvan/status_text.hpp"
#include "records/news_records.hpp"
#include "records/referral_records.hpp"

namespace vyk::commands {
namespace {

using bridge::Answer;
using bridge::Reply;
using orvan::ClientError;
using orvan::HttpRequest;
using orvan::HttpResponse;

constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kCommandsLogTarget = "vyk_zelt_lib::commands";

Answer reject_client_error(const ClientError& error) {
  return Answer::reject(orvan::format_client_error(error));
}

// Reads the reply after a drop of every status but 2xx.
void read_only_success(HttpRequest& request) {
  request.on_head = [](const orvan::HttpHead& head) { return orvan::is_success(head.status); };
}

std::string site_host() {
  auto parts = orvan::parse_http_url(build::service_url);
  return parts ? parts->host : std::string(build::service_url);
}

// The status-command pattern: the service's JSON on a 2xx, the fallback
// object (with "httpStatus" for a refusal) otherwise. The answer is one small
// record polled every minute, so a reply larger than any such record is
// refused as it arrives rather than read and parsed.
void status_command(orvan::OrvanClient& client, std::string url, json::Object fallback,
                    std::string_view unreachable_text, std::string_view unreadable_text, Reply reply) {
  HttpRequest request = client.request("GET", std::move(url));
  read_only_success(request);
  request.max_body_bytes = kMaxStatusReplyBytes;
  client.start(std::move(request), [fallback = std::move(fallback), unreachable_text = std::string(unreachable_text),
                                    unreadable_text = std::string(unreadable_text),
                                    reply = std::move(reply)](const HttpResponse& response) mutable {
    if (!response.sent()) {
      log::debug(kCommandsLogTarget, "{}: {}", unreachable_text, response.error);
      return reply(Answer::resolve_json(json::to_text(json::Value(std::move(fallback)))));
    }
    if (!orvan::is_success(response.status)) {
      fallback["httpStatus"] = json::Value(static_cast<std::uint64_t>(response.status));
      return reply(Answer::resolve_json(json::to_text(json::Value(std::move(fallback)))));
    }
    if (response.outcome != HttpResponse::Outcome::complete) {
      return reply(Answer::reject(unreadable_text + ": " + response.error));
    }
    auto value = json::from_json<json::Value>(response.body);
    if (!value) return reply(Answer::reject(unreadable_text + ": " + value.error));
    reply(Answer::resolve_json(json::to_text(*value.value)));
  });
}

// The payout pattern: the body is read whatever the status; a refusal is an
// ApiError, a 2xx must be one JSON value.
void pass_through_command(orvan::OrvanClient& client, HttpRequest request, Reply reply) {
  client.start(std::move(request), [reply = std::move(reply)](const HttpResponse& response) {
    auto text = orvan::reply_text(response, orvan::ReplyDecoding::utf8);
    if (!text) return reply(reject_client_error(text.error()));
    auto value = json::from_json<json::Value>(*text);
    if (!value) return reply(reject_client_error(ClientError::parse_error(value.error)));
    reply(Answer::resolve_json(json::to_text(*value.value)));
  });
}

records::AuthStatus auth_status(const std::optional<records::OrvanUser>& user) {
  records::AuthStatus status;
  status.is_logged_in = user.has_value();
  if (user) status.user = orvan::to_user_profile(*user);
  return status;
}

// The pending payout of /api/referrals, or nothing on any failure.
void pending_payout(orvan::OrvanClient& client, std::function<void(std::optional<double>)> then) {
  HttpRequest request = client.request("GET", client.url("/api/referrals"));
  request.on_head = [](const orvan::HttpHead& head) { return head.status != 401; };
  client.start(std::move(request), [then = std::move(then)](const HttpResponse& response) {
    if (response.outcome != HttpResponse::Outcome::complete || !orvan::is_success(response.status)) {
      return then(std::nullopt);
    }
    auto reply =
        json::from_json<records::ReferralsResponse>(orvan::decode_body_text(response.body, response.content_type));
    if (!reply || !reply.value->summary) return then(std::nullopt);
    then(reply.value->summary->pending_total_eur);
  });
}

}  // namespace

// ---- Sign-in, sign-out and account state ----

void login(orvan::OrvanClient& client, const std::string& email, const std::string& password, Reply reply) {
  client.login(email, password,
               [reply = std::move(reply)](orvan::ClientResult<std::optional<records::OrvanUser>> user) {
                 if (!user) return reply(reject_client_error(user.error()));
                 reply(Answer::resolve(auth_status(user.value())));
               });
}

void logout(orvan::OrvanClient& client, Reply reply) {
  client.logout([reply = std::move(reply)] { reply(Answer::null()); });
}

Answer get_auth_state(const orvan::OrvanClient& client) {
  return Answer::resolve(auth_status(client.current_user()));
}

void request_password_reset(orvan::OrvanClient& client, std::string_view config_base_url, const std::string& email,
                            Reply reply) {
  HttpRequest request = client.request("POST", std::string(config_base_url) + "/api/auth/forgot-password");
  request.json_body = json::to_text(json::Value(json::Object{{"email", json::Value(email)}}));
  // The reply and every failure are ignored.
  client.start(std::move(request), [reply = std::move(reply)](const HttpResponse&) { reply(Answer::null()); });
}

// ---- Referrals and leaderboard ----

void get_referral_summary(orvan::OrvanClient& client, Reply reply) {
  auto user = client.current_user();
  if (!user) {
    records::ReferralOverview signed_out{"\u2014\u2014\u2014", std::string(kEmDash), 0, 0.0, 0.0, std::nullopt};
    return reply(Answer::resolve(signed_out));
  }
  client.fetch_leaderboard([client = client.shared_from_this(), user = std::move(*user), reply = std::move(reply)](
                               orvan::ClientResult<std::vector<records::AffiliateLeaderboardEntry>> leaderboard) {
    if (!leaderboard) return reply(reject_client_error(leaderboard.error()));
    records::ReferralOverview overview;
    overview.my_code = user.affiliate_code.value_or(std::string(kEmDash));
    overview.my_tier = user.affiliate_tier.value_or(std::string(kEmDash));
    overview.total_referrals = user.total_referrals;
    overview.total_earnings_eur = user.total_earnings;
    for (const auto& entry : leaderboard.value()) {
      if (entry.id == user.id) {
        overview.rank = entry.rank;
        break;
      }
    }
    pending_payout(*client, [overview, reply](std::optional<double> pending) mutable {
      overview.pending_payout_eur = pending.value_or(0.0);
      reply(Answer::resolve(overview));
    });
  });
}

void get_referral_leaderboard(orvan::OrvanClient& client, Reply reply) {
  client.fetch_leaderboard(
      [reply = std::move(reply)](orvan::ClientResult<std::vector<records::AffiliateLeaderboardEntry>> leaderboard) {
        if (!leaderboard) return reply(reject_client_error(leaderboard.error()));
        std::vector<records::LeaderboardRow> rows;
        rows.reserve(leaderboard.value().size());
        for (const auto& entry : leaderboard.value()) {
          rows.push_back(
              {entry.rank, entry.display_name, entry.affiliate_tier, entry.total_referrals, entry.total_earnings});
        }
        reply(Answer::resolve(rows));
      });
}

void get_vyk_zelt_referrals(orvan::OrvanClient& client, Reply reply) {
  HttpRequest request = client.request("GET", client.url("/api/vyk-zelt/referrals"));
  request.on_head = [](const orvan::HttpHead& head) { return head.status != 401; };
  client.start(std::move(request), [reply = std::move(reply)](const HttpResponse& response) {
    if (!response.sent()) return reply(reject_client_error(ClientError::http(response.error)));
    if (response.status == 401) return reply(Answer::null());
    auto text = orvan::reply_text(response, orvan::ReplyDecoding::declared_charset);
    if (!text) return reply(reject_client_error(text.error()));
    auto summary = json::from_json<records::VykZeltReferralSummary>(*text);
    if (!summary) return reply(reject_client_error(ClientError::parse_error(summary.error)));
    reply(Answer::resolve_json(json::to_compact(*summary.value)));
  });
}

Answer copy_referral_link(const orvan::OrvanClient& client) {
  const std::string site(build::site_url);
  auto user = client.current_user();
  if (!user) return Answer::resolve(site + "/referrals");
  return Answer::resolve(site + "/r/" + user->affiliate_code.value_or("JOIN"));
}

// ---- Care and balance ----

void get_care_status(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  json::Object fallback{{"authenticated", json::Value(false)},
                        {"cardOnFile", json::Value(false)},
                        {"subscribed", json::Value(false)},
                        {"unavailable", json::Value(true)}};
  status_command(client, std::string(config_base_url) + "/api/vyk-zelt/care-status", std::move(fallback),
                 "care status unreachable", "could not read care status", std::move(reply));
}

void get_balance(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  json::Object fallback{{"signedIn", json::Value(false)}, {"unavailable", json::Value(true)}};
  status_command(client, std::string(config_base_url) + "/api/vyk-zelt/balance", std::move(fallback),
                 "balance unreachable", "could not read balance", std::move(reply));
}

void get_care_checkout_url(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  HttpRequest request = client.request("POST", std::string(config_base_url) + "/api/vyk-zelt/care-subscription");
  read_only_success(request);
  client.start(std::move(request), [reply = std::move(reply)](const HttpResponse& response) {
    if (!response.sent()) return reply(Answer::reject("could not reach " + site_host() + ": " + response.error));
    if (!orvan::is_success(response.status)) {
      return reply(Answer::reject("checkout endpoint returned HTTP " + orvan::status_text(response.status)));
    }
    if (response.outcome != HttpResponse::Outcome::complete) {
      return reply(Answer::reject("could not parse checkout reply: " + response.error));
    }
    auto parsed = json::from_json<records::Reply>(response.body);
    if (!parsed) return reply(Answer::reject("could not parse checkout reply: " + parsed.error));
    if (parsed.value->error) return reply(Answer::reject(*parsed.value->error));
    if (parsed.value->url) return reply(Answer::resolve(*parsed.value->url));
    reply(Answer::reject("checkout URL missing from reply"));
  });
}

// ---- News feed and payout account ----

void get_news_feed(orvan::OrvanClient& client, Reply reply) {
  client.start(client.request("GET", client.url("/api/vyk-zelt/news")),
               [reply = std::move(reply)](const HttpResponse& response) {
                 auto text = orvan::reply_text(response, orvan::ReplyDecoding::utf8);
                 if (!text) return reply(reject_client_error(text.error()));
                 auto feed = json::from_json<records::NewsFeedResponse>(*text);
                 if (!feed) return reply(reject_client_error(ClientError::parse_error(feed.error)));
                 reply(Answer::resolve(feed.value->items));
               });
}

void get_payout_account(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  pass_through_command(client, client.request("GET", std::string(config_base_url) + "/api/vyk-zelt/payout-account"),
                       std::move(reply));
}

void start_payout_onboarding(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  pass_through_command(client, client.request("POST", std::string(config_base_url) + "/api/vyk-zelt/payout-account"),
                       std::move(reply));
}

// ---- The command table ----

OrvanServices orvan_services(const app::AppState& state) {
  return {state.orvan_client, state.config.service.base_url};
}

void add_service_commands(bridge::Dispatcher& dispatcher, OrvanServices services) {
  std::shared_ptr<orvan::OrvanClient> client = std::move(services.client);
  auto base = std::make_shared<const std::string>(std::move(services.base_url));
  using bridge::CommandArgs;
  dispatcher.add_async("login", [client](const CommandArgs& args, Reply reply) {
    auto email = args.get<std::string>("email");
    if (!email) return reply(Answer::reject(email.error));
    auto password = args.get<std::string>("password");
    if (!password) return reply(Answer::reject(password.error));
    login(*client, *email, *password, std::move(reply));
  });
  dispatcher.add_async("logout", [client](const CommandArgs&, Reply reply) { logout(*client, std::move(reply)); });
  dispatcher.add_async("get_auth_state",
                       bridge::at_once([client](const CommandArgs&) { return get_auth_state(*client); }));
  dispatcher.add_async("request_password_reset", [client, base](const CommandArgs& args, Reply reply) {
    auto email = args.get<std::string>("email");
    if (!email) return reply(Answer::reject(email.error));
    request_password_reset(*client, *base, *email, std::move(reply));
  });
  dispatcher.add_async("get_referral_summary",
                       [client](const CommandArgs&, Reply reply) { get_referral_summary(*client, std::move(reply)); });
  dispatcher.add_async("get_referral_leaderboard", [client](const CommandArgs&, Reply reply) {
    get_referral_leaderboard(*client, std::move(reply));
  });
  dispatcher.add_async("get_vyk_zelt_referrals", [client](const CommandArgs&, Reply reply) {
    get_vyk_zelt_referrals(*client, std::move(reply));
  });
  dispatcher.add_async("copy_referral_link",
                       bridge::at_once([client](const CommandArgs&) { return copy_referral_link(*client); }));
  dispatcher.add_async("get_care_status", [client, base](const CommandArgs&, Reply reply) {
    get_care_status(*client, *base, std::move(reply));
  });
  dispatcher.add_async("get_balance", [client, base](const CommandArgs&, Reply reply) {
    get_balance(*client, *base, std::move(reply));
  });
  dispatcher.add_async("get_care_checkout_url", [client, base](const CommandArgs&, Reply reply) {
    get_care_checkout_url(*client, *base, std::move(reply));
  });
  dispatcher.add_async("get_news_feed",
                       [client](const CommandArgs&, Reply reply) { get_news_feed(*client, std::move(reply)); });
  dispatcher.add_async("get_payout_account", [client, base](const CommandArgs&, Reply reply) {
    get_payout_account(*client, *base, std::move(reply));
  });
  dispatcher.add_async("start_payout_onboarding", [client, base](const CommandArgs&, Reply reply) {
    start_payout_onboarding(*client, *base, std::move(reply));
  });
}

}  // namespace vyk::commands
