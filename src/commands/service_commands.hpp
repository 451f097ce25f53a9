// The page's commands that talk to the web service (sign-in and account,
// referrals and leaderboard, care and balance, news and payout account).
// Each body takes the shared client (and, for the commands that the
// configuration addresses, the configured base URL) and answers with a JSON
// value or one error text.
//
// All bodies are thread-safe: they share only the client, which guards its
// own state.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "orvan/orvan_client.hpp"

namespace vyk::commands {

// The commands that send a request start it through the client's typed
// call and return; the answer goes to `reply` when the call's record has
// come (on the HTTP stack's delivery lane). The ones that send nothing
// answer at once.

// Sign-in, sign-out and account state.
void login(orvan::OrvanClient& client, const std::string& email, const std::string& password, bridge::Reply reply);
void logout(orvan::OrvanClient& client, bridge::Reply reply);
bridge::Answer get_auth_state(const orvan::OrvanClient& client);
void request_password_reset(orvan::OrvanClient& client, std::string_view config_base_url, const std::string& email,
                            bridge::Reply reply);

// Referrals and leaderboard.
void get_referral_summary(orvan::OrvanClient& client, bridge::Reply reply);
void get_referral_leaderboard(orvan::OrvanClient& client, bridge::Reply reply);
void get_vyk_zelt_referrals(orvan::OrvanClient& client, bridge::Reply reply);
bridge::Answer copy_referral_link(const orvan::OrvanClient& client);

// Care and balance: the status commands answer a fallback object flagged
// "unavailable" when the service cannot be reached or refuses.

void get_care_status(orvan::OrvanClient& client, std::string_view config_base_url, bridge::Reply reply);
void get_balance(orvan::OrvanClient& client, std::string_view config_base_url, bridge::Reply reply);
void get_care_checkout_url(orvan::OrvanClient& client, std::string_view config_base_url, bridge::Reply reply);

// News feed and payout account.
void get_news_feed(orvan::OrvanClient& client, bridge::Reply reply);
void get_payout_account(orvan::OrvanClient& client, std::string_view config_base_url, bridge::Reply reply);
void start_payout_onboarding(orvan::OrvanClient& client, std::string_view config_base_url, bridge::Reply reply);

// What the commands use: the shared client and the configured base URL.
struct OrvanServices {
  std::shared_ptr<orvan::OrvanClient> client;
  std::string base_url;
};

// The runtime object's client and configured base URL.
OrvanServices orvan_services(const app::AppState& state);

}  // namespace vyk::commands
