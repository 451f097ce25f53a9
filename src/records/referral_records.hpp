// The referral and leaderboard records of the web service: the referral
// totals (/api/referrals), the affiliate leaderboard
// (/api/affiliates/leaderboard), and the rig referral summary
// (/api/vyk-zelt/referrals), which is read and written again for the page.
// C++ members are the snake_case of the JSON keys (`availableEur` is
// `available_eur`).
//
// Readers take the whole reply text and give the record or the reader's
// error text; an error anywhere inside a nested record fails the whole reply.
// Writers cannot fail. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.hpp"

namespace vyk::records {

// Totals of the referral reply. Its JSON keys are the member names themselves, and every one is
// read with field_or, so a reply may leave any of them out and that member keeps its 0.
// total_count is read as sent, not summed from the other two counts.
struct ReferralsSummary {
  double pending_total_eur = 0;
  double paid_total_eur = 0;
  std::uint32_t pending_count = 0;
  std::uint32_t paid_count = 0;
  std::uint32_t total_count = 0;
};

// summary is both a std::optional and read with field_or, so a reply without the key still reads.
struct ReferralsResponse {
  std::optional<ReferralsSummary> summary;
};

// One ranked affiliate. Every key except joined_at is read with field, so an entry lacking one
// fails the whole leaderboard reply that contains it.
struct AffiliateLeaderboardEntry {
  std::uint32_t rank = 0;
  std::string id;
  std::string display_name;
  std::string affiliate_code;
  std::string affiliate_tier;
  std::uint32_t total_referrals = 0;
  double total_earnings = 0;
  std::optional<std::string> joined_at;
};

struct AffiliateLeaderboardResponse {
  std::vector<AffiliateLeaderboardEntry> leaderboard;
};

// One referred person's progress toward the reward, with camelCase keys, unlike the referral
// totals. earned_hours is fractional while threshold_hours is whole, and progress is carried as
// sent rather than computed here.
struct VykZeltReferredProgress {
  std::string referral_id;
  std::string status;
  std::string label;
  std::string joined_at;
  double earned_hours = 0;
  std::uint32_t threshold_hours = 0;
  double progress = 0;
  double reward_eur = 0;
  std::optional<std::string> qualified_at;
  std::optional<std::string> paid_at;
};

// The same traits table serves both the reader and the writer, so the written JSON uses the
// reply's own camelCase keys. The referred entries nest through VykZeltReferredProgress's table.
struct VykZeltReferralSummary {
  std::string code;
  std::string link;
  double available_eur = 0;
  double pending_eur = 0;
  double paid_eur = 0;
  std::vector<VykZeltReferredProgress> referred;
  bool payout_ready = false;
  double minimum_payout_eur = 0;
};

}  // namespace vyk::records

namespace vyk::json {

template <>
struct RecordTraits<records::ReferralsSummary> {
  using R = records::ReferralsSummary;
  static constexpr std::string_view name = "ReferralsSummary";
  // Each entry pairs a JSON key with the member it fills, and field_or marks the keys that may be
  // absent.
  static inline const auto fields =
      std::make_tuple(field_or("pending_total_eur", &R::pending_total_eur),
                      field_or("paid_total_eur", &R::paid_total_eur), field_or("pending_count", &R::pending_count),
                      field_or("paid_count", &R::paid_count), field_or("total_count", &R::total_count));
};

template <>
struct RecordTraits<records::ReferralsResponse> {
  using R = records::ReferralsResponse;
  static constexpr std::string_view name = "ReferralsResponse";
  static inline const auto fields = std::make_tuple(field_or("summary", &R::summary));
};

template <>
struct RecordTraits<records::AffiliateLeaderboardEntry> {
  using R = records::AffiliateLeaderboardEntry;
  static constexpr std::string_view name = "AffiliateLeaderboardEntry";
  static inline const auto fields =
      std::make_tuple(field("rank", &R::rank), field("id", &R::id), field("display_name", &R::display_name),
                      field("affiliate_code", &R::affiliate_code), field("affiliate_tier", &R::affiliate_tier),
                      field("total_referrals", &R::total_referrals), field("total_earnings", &R::total_earnings),
                      field_or("joined_at", &R::joined_at));
};

template <>
struct RecordTraits<records::AffiliateLeaderboardResponse> {
  using R = records::AffiliateLeaderboardResponse;
  static constexpr std::string_view name = "AffiliateLeaderboardResponse";
  // leaderboard is required, and its entries are read through AffiliateLeaderboardEntry's table,
  // so one bad entry fails the whole list.
  static inline const auto fields = std::make_tuple(field("leaderboard", &R::leaderboard));
};

template <>
struct RecordTraits<records::VykZeltReferredProgress> {
  using R = records::VykZeltReferredProgress;
  static constexpr std::string_view name = "VykZeltReferredProgress";
  static inline const auto fields = std::make_tuple(
      field("referralId", &R::referral_id), field("status", &R::status), field("label", &R::label),
      field("joinedAt", &R::joined_at), field("earnedHours", &R::earned_hours),
      field("thresholdHours", &R::threshold_hours), field("progress", &R::progress), field("rewardEur", &R::reward_eur),
      field("qualifiedAt", &R::qualified_at), field("paidAt", &R::paid_at));
};

template <>
struct RecordTraits<records::VykZeltReferralSummary> {
  using R = records::VykZeltReferralSummary;
  static constexpr std::string_view name = "VykZeltReferralSummary";
  // Renaming a key here changes both what is accepted from the service and what is written for the
  // page.
  static inline const auto fields = std::make_tuple(
      field("code", &R::code), field("link", &R::link), field("availableEur", &R::available_eur),
      field("pendingEur", &R::pending_eur), field("paidEur", &R::paid_eur), field("referred", &R::referred),
      field("payoutReady", &R::payout_ready), field("minimumPayoutEur", &R::minimum_payout_eur));
};

}  // namespace vyk::json
