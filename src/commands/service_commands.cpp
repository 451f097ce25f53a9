/*
 * Implements the sign-in, referral, care, balance, payout and news commands as adapters over the
 * service client. Each starts a client or API call whose callback turns the typed result into a
 * page answer: a resolved record or JSON text, or a rejection. Client errors are formatted with
 * format_client_error; the generic Result's errors use their own message. Auth state and the
 * referral link answer at once from the client's current user. The referral summary chains two
 * calls, the leaderboard then the referrals.
 */
#include "commands/service_commands.hpp"

#include <memory>

#include "build_settings.hpp"
#include "json/record.hpp"
#include "orvan/care_api.hpp"
#include "orvan/news_api.hpp"
#include "orvan/payout_api.hpp"
#include "orvan/referral_api.hpp"

namespace vyk::commands {
namespace {

using bridge::Answer;
using bridge::Reply;
using orvan::ClientResult;

// A placeholder shown for a missing affiliate code or tier, and in the signed-out summary.
constexpr std::string_view kEmDash = "\u2014";

Answer reject_client_error(const orvan::ClientError& error) {
  return Answer::reject(orvan::format_client_error(error));
}

// A JSON value from the service, passed to the page, or its failure.
Answer json_answer(const ClientResult<json::Value>& value) {
  if (!value) return reject_client_error(value.error());
  return Answer::resolve_json(json::to_text(*value));
}
// The same conversion for the generic Result, whose error supplies its own message instead of
// going through format_client_error.
Answer json_answer(const vyk::Result<json::Value>& value) {
  if (!value) return Answer::reject(value.error().message());
  return Answer::resolve_json(json::to_text(*value));
}

records::AuthStatus auth_status(const std::optional<records::OrvanUser>& user) {
  records::AuthStatus status;
  // Logged in exactly when a user is present; with no user the status keeps its default user
  // field.
  status.is_logged_in = user.has_value();
  if (user) status.user = orvan::to_user_profile(*user);
  return status;
}

}  // namespace

// ---- Sign-in, sign-out and account state ----

void login(orvan::OrvanClient& client, const std::string& email, const std::string& password, Reply reply) {
  client.login(email, password,
               [reply = std::move(reply)](orvan::ClientResult<std::optional<records::OrvanUser>> user) {
                 // A failed request rejects. A successful one carrying no user resolves as signed
                 // out.
                 if (!user) return reply(reject_client_error(user.error()));
                 reply(Answer::resolve(auth_status(user.value())));
               });
}

void logout(orvan::OrvanClient& client, Reply reply) {
  // The callback takes no result, so sign-out always answers null once the client calls back.
  client.logout([reply = std::move(reply)] { reply(Answer::null()); });
}

Answer get_auth_state(const orvan::OrvanClient& client) {
  return Answer::resolve(auth_status(client.current_user()));
}

void request_password_reset(orvan::OrvanClient& client, std::string_view config_base_url, const std::string& email,
                            Reply reply) {
  client.request_password_reset(config_base_url, email, [reply = std::move(reply)] { reply(Answer::null()); });
}

// ---- Referrals and leaderboard ----

void get_referral_summary(orvan::OrvanClient& client, Reply reply) {
  auto user = client.current_user();
  if (!user) {
    // Signed out: a three-dash code, a dash tier, zero referrals, zero earnings and payout, and no
    // rank, answered at once without any request.
    records::ReferralOverview signed_out{"\u2014\u2014\u2014", std::string(kEmDash), 0, 0.0, 0.0, std::nullopt};
    return reply(Answer::resolve(signed_out));
  }
  // The callback holds a shared pointer to the client, keeping it alive for the second request
  // made from inside the callback. It also holds the user copied now, so the overview describes
  // the user as they were when the command started.
  client.fetch_leaderboard([client = client.shared_from_this(), user = std::move(*user), reply = std::move(reply)](
                               orvan::ClientResult<std::vector<records::AffiliateLeaderboardEntry>> leaderboard) {
    if (!leaderboard) return reply(reject_client_error(leaderboard.error()));
    records::ReferralOverview overview;
    overview.my_code = user.affiliate_code.value_or(std::string(kEmDash));
    overview.my_tier = user.affiliate_tier.value_or(std::string(kEmDash));
    overview.total_referrals = user.total_referrals;
    overview.total_earnings_eur = user.total_earnings;
    // The rank comes from the first leaderboard entry with the user's id. If no entry matches, the
    // rank is left unset.
    for (const auto& entry : leaderboard.value()) {
      if (entry.id == user.id) {
        overview.rank = entry.rank;
        break;
      }
    }
    // The pending payout is 0 on any failure.
    orvan::fetch_referrals(*client,
                           [overview, reply](const ClientResult<records::ReferralsResponse>& referrals) mutable {
                             // Only a leaderboard failure rejects; past that point the overview is
                             // always resolved.
                             if (referrals && referrals->summary)
                               overview.pending_payout_eur = referrals->summary->pending_total_eur;
                             reply(Answer::resolve(overview));
                           });
  });
}

void get_referral_leaderboard(orvan::OrvanClient& client, Reply reply) {
  client.fetch_leaderboard(
      [reply = std::move(reply)](orvan::ClientResult<std::vector<records::AffiliateLeaderboardEntry>> leaderboard) {
        if (!leaderboard) return reply(reject_client_error(leaderboard.error()));
        std::vector<records::LeaderboardRow> rows;
        // One row per leaderboard entry, keeping its rank, name, tier, referral count and earnings
        // in the service's order.
        rows.reserve(leaderboard.value().size());
        for (const auto& entry : leaderboard.value()) {
          rows.push_back(
              {entry.rank, entry.display_name, entry.affiliate_tier, entry.total_referrals, entry.total_earnings});
        }
        reply(Answer::resolve(rows));
      });
}

void get_vyk_zelt_referrals(orvan::OrvanClient& client, Reply reply) {
  orvan::fetch_rig_referrals(
      client, [reply = std::move(reply)](const ClientResult<std::optional<records::VykZeltReferralSummary>>& summary) {
        if (!summary) return reply(reject_client_error(summary.error()));
        // Answers null when the service has no summary for this rig, otherwise the summary's
        // compact JSON.
        if (!summary.value()) return reply(Answer::null());
        reply(Answer::resolve_json(json::to_compact(*summary.value())));
      });
}

Answer copy_referral_link(const orvan::OrvanClient& client) {
  const std::string site(build::site_url);
  auto user = client.current_user();
  // Signed out gets site + "/referrals"; signed in gets site + "/r/" + the code, for example site
  // + "/r/JOIN" when the user has no code.
  if (!user) return Answer::resolve(site + "/referrals");
  return Answer::resolve(site + "/r/" + user->affiliate_code.value_or("JOIN"));
}

// ---- Care and balance ----

void get_care_status(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  orvan::fetch_care_status(client, config_base_url, [reply = std::move(reply)](const vyk::Result<json::Value>& status) {
    reply(json_answer(status));
  });
}

void get_balance(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  orvan::fetch_balance(client, config_base_url, [reply = std::move(reply)](const vyk::Result<json::Value>& balance) {
    reply(json_answer(balance));
  });
}

void get_care_checkout_url(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  orvan::start_care_checkout(client, config_base_url, [reply = std::move(reply)](const vyk::Result<std::string>& url) {
    // The checkout URL is resolved as a plain string rather than as JSON.
    reply(url ? Answer::resolve(*url) : Answer::reject(url.error().message()));
  });
}

// ---- News feed and payout account ----

void get_news_feed(orvan::OrvanClient& client, Reply reply) {
  orvan::fetch_news_feed(client, [reply = std::move(reply)](const ClientResult<std::vector<records::NewsItem>>& items) {
    reply(items ? Answer::resolve(*items) : reject_client_error(items.error()));
  });
}

void get_payout_account(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  orvan::fetch_payout_account(
      client, config_base_url,
      [reply = std::move(reply)](const ClientResult<json::Value>& account) { reply(json_answer(account)); });
}

void start_payout_onboarding(orvan::OrvanClient& client, std::string_view config_base_url, Reply reply) {
  orvan::start_payout_onboarding(
      client, config_base_url,
      [reply = std::move(reply)](const ClientResult<json::Value>& onboarding) { reply(json_answer(onboarding)); });
}

// ---- The command table ----

OrvanServices orvan_services(const app::AppState& state) {
  // The shared client and the configured service base URL, which the care, balance and payout
  // commands pass to their calls.
  return {state.orvan_client, state.config.service.base_url};
}

}  // namespace vyk::commands
