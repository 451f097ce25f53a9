#include "commands/service_commands.hpp"

#include <memory>

#include "build_settings.hpp"
#include "config/service_config.hpp"
#include "json/record.hpp"
#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "orvan/body_text.hpp"
#include "orvan/status_text.hpp"
#include "records/news_records.hpp"
#include "records/referral_records.hpp"

namespace vyk::commands {
namespace {

using bridge::Answer;
using orvan::ClientError;
using orvan::HttpRequest;
using orvan::HttpResponse;

constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kCommandsLogTarget = "vyk_zelt_lib::commands";

Answer reject_client_error(const ClientError& error) {
  return Answer::reject(orvan::format_client_error(error));
}

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest post_without_body(std::string url) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  return request;
}

// Reads the reply after a drop of every status but 2xx.
void read_only_success(HttpRequest& request) {
  request.on_head = [](std::uint16_t status) { return orvan::is_success(status); };
}

std::string site_host() {
  auto parts = orvan::parse_http_url(build::service_url);
  return parts ? parts->host : std::string(build::service_url);
}

// The status-command pattern: the service's JSON on a 2xx, the fallback
// object (with "httpStatus" for a refusal) otherwise. The answer is one small
// record polled every minute, so a reply larger than any such record is
// refused as it arrives rather than read and parsed.
Answer status_command(orvan::OrvanClient& client, std::string url, json::Object fallback,
                      std::string_view unreachable_text, std::string_view unreadable_text) {
  HttpRequest request = get(std::move(url));
  request.max_body_bytes = kMaxStatusReplyBytes;
  read_only_success(request);
  HttpResponse response = client.send(request);
  if (!response.sent()) {
    log::debug(kCommandsLogTarget, "{}: {}", unreachable_text, response.error);
    return Answer::resolve_json(json::to_text(json::Value(std::move(fallback))));
  }
  if (!orvan::is_success(response.status)) {
    fallback["httpStatus"] = json::Value(static_cast<std::uint64_t>(response.status));
    return Answer::resolve_json(json::to_text(json::Value(std::move(fallback))));
  }
  if (response.outcome != HttpResponse::Outcome::complete) {
    return Answer::reject(std::string(unreadable_text) + ": " + response.error);
  }
  auto value = json::from_json<json::Value>(response.body);
  if (!value) return Answer::reject(std::string(unreadable_text) + ": " + value.error);
  return Answer::resolve_json(json::to_text(*value.value));
}

// The payout pattern: the body is read whatever the status; a refusal is an
// ApiError, a 2xx must be one JSON value.
Answer pass_through_command(orvan::OrvanClient& client, const HttpRequest& request) {
  HttpResponse response = client.send(request);
  if (response.outcome != HttpResponse::Outcome::complete)
    return reject_client_error(ClientError::http(response.error));
  std::string text = json::to_valid_utf8(response.body);
  if (!orvan::is_success(response.status)) {
    return reject_client_error(ClientError::api_error(response.status, orvan::quoted_reply(text)));
  }
  auto value = json::from_json<json::Value>(text);
  if (!value) return reject_client_error(ClientError::parse_error(value.error));
  return Answer::resolve_json(json::to_text(*value.value));
}

records::AuthStatus auth_status(const std::optional<records::OrvanUser>& user) {
  records::AuthStatus status;
  status.is_logged_in = user.has_value();
  if (user) status.user = orvan::to_user_profile(*user);
  return status;
}

// The pending payout of /api/referrals, or nothing on any failure.
std::optional<double> pending_payout(orvan::OrvanClient& client) {
  HttpRequest request = get(client.url("/api/referrals"));
  request.on_head = [](std::uint16_t status) { return status != 401; };
  HttpResponse response = client.send(request);
  if (response.outcome != HttpResponse::Outcome::complete || !orvan::is_success(response.status)) return std::nullopt;
  auto reply =
      json::from_json<records::ReferralsResponse>(orvan::decode_body_text(response.body, response.content_type));
  if (!reply || !reply.value->summary) return std::nullopt;
  return reply.value->summary->pending_total_eur;
}

}  // namespace

// ---- Sign-in, sign-out and account state ----

Answer login(orvan::OrvanClient& client, const std::string& email, const std::string& password) {
  auto user = client.login(email, password);
  if (!user) return reject_client_error(user.error());
  return Answer::resolve(auth_status(user.value()));
}

Answer logout(orvan::OrvanClient& client) {
  client.logout();
  return Answer::null();
}

Answer get_auth_state(const orvan::OrvanClient& client) {
  return Answer::resolve(auth_status(client.current_user()));
}

Answer request_password_reset(orvan::OrvanClient& client, std::string_view config_base_url, const std::string& email) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(config_base_url) + "/api/auth/forgot-password";
  request.json_body = json::to_text(json::Value(json::Object{{"email", json::Value(email)}}));
  (void)client.send(request);  // the reply and every failure are ignored
  return Answer::null();
}

// ---- Referrals and leaderboard ----

Answer get_referral_summary(orvan::OrvanClient& client) {
  auto user = client.current_user();
  if (!user) {
    records::ReferralOverview signed_out{"\u2014\u2014\u2014", std::string(kEmDash), 0, 0.0, 0.0, std::nullopt};
    return Answer::resolve(signed_out);
  }
  auto leaderboard = client.fetch_leaderboard();
  if (!leaderboard) return reject_client_error(leaderboard.error());

  records::ReferralOverview overview;
  overview.my_code = user->affiliate_code.value_or(std::string(kEmDash));
  overview.my_tier = user->affiliate_tier.value_or(std::string(kEmDash));
  overview.total_referrals = user->total_referrals;
  overview.total_earnings_eur = user->total_earnings;
  for (const auto& entry : leaderboard.value()) {
    if (entry.id == user->id) {
      overview.rank = entry.rank;
      break;
    }
  }
  overview.pending_payout_eur = pending_payout(client).value_or(0.0);
  return Answer::resolve(overview);
}

Answer get_referral_leaderboard(orvan::OrvanClient& client) {
  auto leaderboard = client.fetch_leaderboard();
  if (!leaderboard) return reject_client_error(leaderboard.error());
  std::vector<records::LeaderboardRow> rows;
  rows.reserve(leaderboard.value().size());
  for (const auto& entry : leaderboard.value()) {
    rows.push_back({entry.rank, entry.display_name, entry.affiliate_tier, entry.total_referrals, entry.total_earnings});
  }
  return Answer::resolve(rows);
}

Answer get_vyk_zelt_referrals(orvan::OrvanClient& client) {
  HttpRequest request = get(client.url("/api/vyk-zelt/referrals"));
  request.on_head = [](std::uint16_t status) { return status != 401; };
  HttpResponse response = client.send(request);
  if (!response.sent()) return reject_client_error(ClientError::http(response.error));
  if (response.status == 401) return Answer::null();
  if (response.outcome != HttpResponse::Outcome::complete)
    return reject_client_error(ClientError::http(response.error));
  std::string text = orvan::decode_body_text(response.body, response.content_type);
  if (!orvan::is_success(response.status)) {
    return reject_client_error(ClientError::api_error(response.status, orvan::quoted_reply(text)));
  }
  auto summary = json::from_json<records::VykZeltReferralSummary>(text);
  if (!summary) return reject_client_error(ClientError::parse_error(summary.error));
  return Answer::resolve_json(json::to_compact(*summary.value));
}

Answer copy_referral_link(const orvan::OrvanClient& client) {
  const std::string site(build::site_url);
  auto user = client.current_user();
  if (!user) return Answer::resolve(site + "/referrals");
  return Answer::resolve(site + "/r/" + user->affiliate_code.value_or("JOIN"));
}

// ---- Care and balance ----

Answer get_care_status(orvan::OrvanClient& client, std::string_view config_base_url) {
  json::Object fallback{{"authenticated", json::Value(false)},
                        {"cardOnFile", json::Value(false)},
                        {"subscribed", json::Value(false)},
                        {"unavailable", json::Value(true)}};
  return status_command(client, std::string(config_base_url) + "/api/vyk-zelt/care-status", std::move(fallback),
                        "care status unreachable", "could not read care status");
}

Answer get_balance(orvan::OrvanClient& client, std::string_view config_base_url) {
  json::Object fallback{{"signedIn", json::Value(false)}, {"unavailable", json::Value(true)}};
  return status_command(client, std::string(config_base_url) + "/api/vyk-zelt/balance", std::move(fallback),
                        "balance unreachable", "could not read balance");
}

Answer get_care_checkout_url(orvan::OrvanClient& client, std::string_view config_base_url) {
  HttpRequest request = post_without_body(std::string(config_base_url) + "/api/vyk-zelt/care-subscription");
  read_only_success(request);
  HttpResponse response = client.send(request);
  if (!response.sent()) return Answer::reject("could not reach " + site_host() + ": " + response.error);
  if (!orvan::is_success(response.status)) {
    return Answer::reject("checkout endpoint returned HTTP " + orvan::status_text(response.status));
  }
  if (response.outcome != HttpResponse::Outcome::complete) {
    return Answer::reject("could not parse checkout reply: " + response.error);
  }
  auto reply = json::from_json<records::Reply>(response.body);
  if (!reply) return Answer::reject("could not parse checkout reply: " + reply.error);
  if (reply.value->error) return Answer::reject(*reply.value->error);
  if (reply.value->url) return Answer::resolve(*reply.value->url);
  return Answer::reject("checkout URL missing from reply");
}

// ---- News feed and payout account ----

Answer get_news_feed(orvan::OrvanClient& client) {
  HttpResponse response = client.send(get(client.url("/api/vyk-zelt/news")));
  if (response.outcome != HttpResponse::Outcome::complete)
    return reject_client_error(ClientError::http(response.error));
  std::string text = json::to_valid_utf8(response.body);
  if (!orvan::is_success(response.status)) {
    return reject_client_error(ClientError::api_error(response.status, orvan::quoted_reply(text)));
  }
  auto feed = json::from_json<records::NewsFeedResponse>(text);
  if (!feed) return reject_client_error(ClientError::parse_error(feed.error));
  return Answer::resolve(feed.value->items);
}

Answer get_payout_account(orvan::OrvanClient& client, std::string_view config_base_url) {
  return pass_through_command(client, get(std::string(config_base_url) + "/api/vyk-zelt/payout-account"));
}

Answer start_payout_onboarding(orvan::OrvanClient& client, std::string_view config_base_url) {
  return pass_through_command(client, post_without_body(std::string(config_base_url) + "/api/vyk-zelt/payout-account"));
}

// ---- The command table ----

void add_service_commands(bridge::Dispatcher& dispatcher, const app::AppState& state,
                          const bridge::TaskRunner& requests) {
  std::shared_ptr<orvan::OrvanClient> client = state.orvan_client;
  auto base = [] { return config::get_config().base_url; };
  using bridge::CommandArgs;
  // Until requests hold no thread, a service command blocks a thread of the
  // requests' runner; the two that send nothing answer at once.
  auto on_requests = [&dispatcher, &requests](std::string name, bridge::SyncBody body) {
    dispatcher.add_async(std::move(name), bridge::on_runner(requests, std::move(body)));
  };

  on_requests("login", [client](const CommandArgs& args) {
    auto email = args.get<std::string>("email");
    if (!email) return Answer::reject(email.error);
    auto password = args.get<std::string>("password");
    if (!password) return Answer::reject(password.error);
    return login(*client, *email, *password);
  });
  on_requests("logout", [client](const CommandArgs&) { return logout(*client); });
  dispatcher.add_async("get_auth_state",
                       bridge::at_once([client](const CommandArgs&) { return get_auth_state(*client); }));
  on_requests("request_password_reset", [client, base](const CommandArgs& args) {
    auto email = args.get<std::string>("email");
    if (!email) return Answer::reject(email.error);
    return request_password_reset(*client, base(), *email);
  });
  on_requests("get_referral_summary", [client](const CommandArgs&) { return get_referral_summary(*client); });
  on_requests("get_referral_leaderboard", [client](const CommandArgs&) { return get_referral_leaderboard(*client); });
  on_requests("get_vyk_zelt_referrals", [client](const CommandArgs&) { return get_vyk_zelt_referrals(*client); });
  dispatcher.add_async("copy_referral_link",
                       bridge::at_once([client](const CommandArgs&) { return copy_referral_link(*client); }));
  on_requests("get_care_status", [client, base](const CommandArgs&) { return get_care_status(*client, base()); });
  on_requests("get_balance", [client, base](const CommandArgs&) { return get_balance(*client, base()); });
  on_requests("get_care_checkout_url",
              [client, base](const CommandArgs&) { return get_care_checkout_url(*client, base()); });
  on_requests("get_news_feed", [client](const CommandArgs&) { return get_news_feed(*client); });
  on_requests("get_payout_account", [client, base](const CommandArgs&) { return get_payout_account(*client, base()); });
  on_requests("start_payout_onboarding",
              [client, base](const CommandArgs&) { return start_payout_onboarding(*client, base()); });
}

}  // namespace vyk::commands
