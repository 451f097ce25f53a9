// The web-service commands' answers, waited for: each wrapper starts the
// command and blocks until its Reply has come (from the HTTP stack's
// network thread), so table tests read as one call and one answer.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "commands/chat_commands.hpp"
#include "commands/service_commands.hpp"

namespace vyk::commands::waited {

// Turns a callback-style command into a blocking call: `start` gets a Reply that fulfils a
// promise, and the caller waits on the matching future until the command answers, possibly from
// another thread.
inline bridge::Answer answer_of(const std::function<void(bridge::Reply)>& start) {
  // The promise sits behind a shared pointer so the Reply's copy keeps it alive wherever the
  // command stores or moves it, until it answers.
  auto promise = std::make_shared<std::promise<bridge::Answer>>();
  auto answer = promise->get_future();
  // The Reply must be called exactly once: a second call makes set_value throw std::future_error.
  start([promise](bridge::Answer given) { promise->set_value(std::move(given)); });
  // Blocks with no timeout, so a command that never answers leaves the test waiting forever.
  return answer.get();
}

inline bridge::Answer login(orvan::OrvanClient& c, const std::string& email, const std::string& password) {
  // Capturing the client and arguments by reference holds because answer_of does not return before
  // the answer has come.
  return answer_of([&](bridge::Reply r) { commands::login(c, email, password, std::move(r)); });
}
inline bridge::Answer logout(orvan::OrvanClient& c) {
  return answer_of([&](bridge::Reply r) { commands::logout(c, std::move(r)); });
}
// `base` is only a view, so the text it points to must outlive the wait, which it does for the
// caller's arguments.
inline bridge::Answer request_password_reset(orvan::OrvanClient& c, std::string_view base, const std::string& email) {
  return answer_of([&](bridge::Reply r) { commands::request_password_reset(c, base, email, std::move(r)); });
}
inline bridge::Answer get_referral_summary(orvan::OrvanClient& c) {
  return answer_of([&](bridge::Reply r) { commands::get_referral_summary(c, std::move(r)); });
}
inline bridge::Answer get_referral_leaderboard(orvan::OrvanClient& c) {
  return answer_of([&](bridge::Reply r) { commands::get_referral_leaderboard(c, std::move(r)); });
}
inline bridge::Answer get_vyk_zelt_referrals(orvan::OrvanClient& c) {
  return answer_of([&](bridge::Reply r) { commands::get_vyk_zelt_referrals(c, std::move(r)); });
}
inline bridge::Answer get_care_status(orvan::OrvanClient& c, std::string_view base) {
  return answer_of([&](bridge::Reply r) { commands::get_care_status(c, base, std::move(r)); });
}
inline bridge::Answer get_balance(orvan::OrvanClient& c, std::string_view base) {
  return answer_of([&](bridge::Reply r) { commands::get_balance(c, base, std::move(r)); });
}
inline bridge::Answer get_care_checkout_url(orvan::OrvanClient& c, std::string_view base) {
  return answer_of([&](bridge::Reply r) { commands::get_care_checkout_url(c, base, std::move(r)); });
}
inline bridge::Answer get_news_feed(orvan::OrvanClient& c) {
  return answer_of([&](bridge::Reply r) { commands::get_news_feed(c, std::move(r)); });
}
inline bridge::Answer get_payout_account(orvan::OrvanClient& c, std::string_view base) {
  return answer_of([&](bridge::Reply r) { commands::get_payout_account(c, base, std::move(r)); });
}
inline bridge::Answer start_payout_onboarding(orvan::OrvanClient& c, std::string_view base) {
  return answer_of([&](bridge::Reply r) { commands::start_payout_onboarding(c, base, std::move(r)); });
}
// `base` and `rig` are views that go straight to the command, so their text must stay alive until
// the answer has come.
inline bridge::Answer vitals_chat_quota(orvan::OrvanClient& c, std::string_view base, std::string_view rig) {
  return answer_of([&](bridge::Reply r) { commands::vitals_chat_quota(c, base, rig, std::move(r)); });
}
}  // namespace vyk::commands::waited
