/*
 * Thin entry points over the JSON record mapping for the referral and leaderboard records. Each
 * reader hands the whole text to json::from_json for one record type, whose RecordTraits
 * specialization in the header lists its keys. The two writers turn a rig summary or one referred
 * entry back into compact JSON with json::to_compact.
 */
#include "records/referral_records.hpp"

namespace vyk::records {

json::ReadResult<ReferralsResponse> deserialize_referrals_response(std::string_view text) {
  return json::from_json<ReferralsResponse>(text);
}

json::ReadResult<ReferralsSummary> deserialize_referrals_summary(std::string_view text) {
  return json::from_json<ReferralsSummary>(text);
}

// The type read is std::optional<ReferralsSummary>, so the library's optional handling decides
// what a null or absent top-level value gives.
json::ReadResult<std::optional<ReferralsSummary>> deserialize_optional_referrals_summary(std::string_view text) {
  return json::from_json<std::optional<ReferralsSummary>>(text);
}

json::ReadResult<AffiliateLeaderboardResponse> deserialize_leaderboard_response(std::string_view text) {
  return json::from_json<AffiliateLeaderboardResponse>(text);
}

json::ReadResult<AffiliateLeaderboardEntry> deserialize_leaderboard_entry(std::string_view text) {
  return json::from_json<AffiliateLeaderboardEntry>(text);
}

json::ReadResult<VykZeltReferralSummary> deserialize_referral_summary(std::string_view text) {
  return json::from_json<VykZeltReferralSummary>(text);
}

json::ReadResult<VykZeltReferredProgress> deserialize_referred_progress(std::string_view text) {
  return json::from_json<VykZeltReferredProgress>(text);
}

std::string serialize_referral_summary(const VykZeltReferralSummary& summary) {
  return json::to_compact(summary);
}

std::string serialize_referred_progress(const VykZeltReferredProgress& progress) {
  return json::to_compact(progress);
}

}  // namespace vyk::records
