/*
 * Checks the referral and affiliate records. It covers when a summary is absent and when it is all
 * zeros, how strictly counts must be integers in range, how many array elements each record needs,
 * and how the referral summary reaches the page. Reads go through read_back: a success is compared
 * as its compact writing, and a failure as its message with the position. One bad nested entry is
 * shown to fail the whole reply.
 */
#include <gtest/gtest.h>

#include <string>

#include "read_back.hpp"
#include "records/referral_records.hpp"

namespace vyk::records {
namespace {

using testing::read_back;
using testing::ReadCase;

// A summary with every field at its default. Both `{}` and `[]` given as the summary give this
// result.
constexpr const char* kZeroSummary =
    R"j({"summary":{"pending_total_eur":0.0,"paid_total_eur":0.0,"pending_count":0,"paid_count":0,"total_count":0}})j";

// A referred rig with neither optional date. It is reused below to build whole summaries.
constexpr const char* kProgress =
    R"j({"referralId":"r1","status":"pending","label":"Rig A","joinedAt":"2026-01-02","earnedHours":12.5,)j"
    R"j("thresholdHours":50,"progress":0.25,"rewardEur":5})j";

// A leaderboard entry in array form accepts seven elements, because joined_at may be left out, but
// not six. 4294967295, the largest u32, is accepted as rank, while 4294967296 in the second entry
// fails at column 55 and refuses the whole list. In an object, joined_at may be absent or null,
// and an integer total_earnings is written back as 0.0.
TEST(ReferralRecords, ReadingTable) {
  // An empty array for ReferralsResponse gives no summary, because its only field has a default;
  // SessionResponse refuses `[]`. Inside a summary, `[1.5]` fills pending_total_eur first and
  // defaults the rest. 12 becomes 12.0, but 2.0 and 1e2 are refused for the u32 counts, and the
  // exponent form is reported as `100.0`.
  const ReadCase cases[] = {
      // ReferralsResponse: no summary when absent, null or an empty array.
      {read_back<ReferralsResponse>, "{}", R"j({"summary":null})j"},
      {read_back<ReferralsResponse>, R"j({"summary":null})j", R"j({"summary":null})j"},
      {read_back<ReferralsResponse>, "[]", R"j({"summary":null})j"},
      {read_back<ReferralsResponse>, R"j({"summary":{}})j", kZeroSummary},
      {read_back<ReferralsResponse>, R"j({"summary":[]})j", kZeroSummary},
      {read_back<ReferralsResponse>, R"j({"summary":[1.5]})j",
       R"j({"summary":{"pending_total_eur":1.5,"paid_total_eur":0.0,"pending_count":0,"paid_count":0,)j"
       R"j("total_count":0}})j"},
      {read_back<ReferralsResponse>, R"j({"summary":{"pending_total_eur":12}})j",
       R"j({"summary":{"pending_total_eur":12.0,"paid_total_eur":0.0,"pending_count":0,"paid_count":0,)j"
       R"j("total_count":0}})j"},
      {read_back<ReferralsResponse>, R"j({"summary":{"pending_count":2.0}})j",
       "error: invalid type: floating point `2.0`, expected u32 at line 1 column 31"},
      {read_back<ReferralsResponse>, R"j({"summary":{"pending_count":1e2}})j",
       "error: invalid type: floating point `100.0`, expected u32 at line 1 column 31"},
      {read_back<ReferralsResponse>, R"j({"summary":{"paid_count":null}})j",
       "error: invalid type: null, expected u32 at line 1 column 29"},
      {read_back<ReferralsResponse>, R"j({"summary":"none"})j",
       "error: invalid type: string \"none\", expected struct ReferralsSummary at line 1 column 17"},
      {read_back<ReferralsSummary>, "[0,0,0,0,0,0]",
       "error: invalid length 6, expected struct ReferralsSummary with 5 elements at line 1 column 13"},
      // Leaderboard: the list is required and not null; one bad entry fails the reply.
      {read_back<AffiliateLeaderboardResponse>, "{}", "error: missing field `leaderboard` at line 1 column 2"},
      {read_back<AffiliateLeaderboardResponse>, R"j({"leaderboard":null})j",
       "error: invalid type: null, expected a sequence at line 1 column 19"},
      {read_back<AffiliateLeaderboardResponse>, R"j({"leaderboard":[]})j", R"j({"leaderboard":[]})j"},
      {read_back<AffiliateLeaderboardResponse>, "[]",
       "error: invalid length 0, expected struct AffiliateLeaderboardResponse with 1 element at line 1 column 2"},
      {read_back<AffiliateLeaderboardResponse>,
       R"j({"leaderboard":[[1,"a","A","CA","gold",1,1],[4294967296,"b","B","CB","gold",1,1]]})j",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 55"},
      {read_back<AffiliateLeaderboardEntry>, R"j([4294967295,"a","A","CA","gold",3,7.5])j",
       R"j({"rank":4294967295,"id":"a","display_name":"A","affiliate_code":"CA","affiliate_tier":"gold",)j"
       R"j("total_referrals":3,"total_earnings":7.5,"joined_at":null})j"},
      {read_back<AffiliateLeaderboardEntry>, R"j([1,"a","A","CA","gold",3])j",
       "error: invalid length 6, expected struct AffiliateLeaderboardEntry with 8 elements at line 1 column 25"},
      {read_back<AffiliateLeaderboardEntry>,
       R"j({"rank":-1,"id":"a","display_name":"A","affiliate_code":"C","affiliate_tier":"t","total_referrals":0,)j"
       R"j("total_earnings":0})j",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 10"},
      {read_back<AffiliateLeaderboardEntry>,
       R"j({"rank":1,"id":"a","display_name":"A","affiliate_code":"C","affiliate_tier":"t","total_referrals":0,)j"
       R"j("total_earnings":0,"joined_at":null})j",
       R"j({"rank":1,"id":"a","display_name":"A","affiliate_code":"C","affiliate_tier":"t","total_referrals":0,)j"
       R"j("total_earnings":0.0,"joined_at":null})j"},
      // Referred progress: the two dates may be left out of an object, not out of an array.
      {read_back<VykZeltReferredProgress>, kProgress,
       R"j({"referralId":"r1","status":"pending","label":"Rig A","joinedAt":"2026-01-02","earnedHours":12.5,)j"
       R"j("thresholdHours":50,"progress":0.25,"rewardEur":5.0,"qualifiedAt":null,"paidAt":null})j"},
      {read_back<VykZeltReferredProgress>, R"j(["r","s","l","j",1,2,3,4])j",
       "error: invalid length 8, expected struct VykZeltReferredProgress with 10 elements at line 1 column 25"},
      {read_back<VykZeltReferredProgress>, R"j(["r","s","l","j",1,2,3,4,null,null])j",
       R"j({"referralId":"r","status":"s","label":"l","joinedAt":"j","earnedHours":1.0,"thresholdHours":2,)j"
       R"j("progress":3.0,"rewardEur":4.0,"qualifiedAt":null,"paidAt":null})j"},
      {read_back<VykZeltReferralSummary>, R"j(["c","l",1,2,3,[],true])j",
       "error: invalid length 7, expected struct VykZeltReferralSummary with 8 elements at line 1 column 23"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

TEST(ReferralRecords, SummaryReachesThePageInDeclaredOrder) {
  // Keys in the service's own order, with extras; the page gets the declared ones only.
  const std::string reply =
      R"j({"minimumPayoutEur":10,"payoutReady":false,"referred":[{"paidAt":null,"qualifiedAt":"2026-02-01",)j"
      R"j("rewardEur":5,"progress":1,"thresholdHours":50,"earnedHours":50,"joinedAt":"2026-01-02","label":"Rig A",)j"
      R"j("status":"qualified","referralId":"r1","secret":"x"}],"paidEur":1.5,"pendingEur":0,"availableEur":5,)j"
      R"j("link":"https://site.example/r/ANA1","code":"ANA1","extra":{"x":1}})j";
  // Keys arrive in a different order and include extras, even inside a referred entry. Euro and
  // progress fields are written as floats (5 becomes 5.0), while thresholdHours stays the integer
  // 50.
  auto summary = json::from_json<VykZeltReferralSummary>(reply);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(json::to_compact(*summary),
            R"j({"code":"ANA1","link":"https://site.example/r/ANA1","availableEur":5.0,"pendingEur":0.0,)j"
            R"j("paidEur":1.5,"referred":[{"referralId":"r1","status":"qualified","label":"Rig A",)j"
            R"j("joinedAt":"2026-01-02","earnedHours":50.0,"thresholdHours":50,"progress":1.0,"rewardEur":5.0,)j"
            R"j("qualifiedAt":"2026-02-01","paidAt":null}],"payoutReady":false,"minimumPayoutEur":10.0})j");
}

TEST(ReferralRecords, OneBadReferredRigFailsTheWholeSummary) {
  // Two copies of kProgress, so a good read yields two referred entries.
  const std::string good = std::string(R"j({"code":"c","link":"l","availableEur":0,"pendingEur":0,"paidEur":0,)j") +
                           R"j("payoutReady":true,"minimumPayoutEur":10,"referred":[)j" + kProgress + "," + kProgress +
                           "]}";
  auto read = json::from_json<VykZeltReferralSummary>(good);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->referred.size(), 2u);

  std::string fractional = good;
  // rfind finds the second copy. 19 is the length of `"thresholdHours":50`: 16 for the quoted key,
  // one for the colon, two for the digits. Only that entry's value becomes 50.0.
  fractional.replace(fractional.rfind("\"thresholdHours\":50"), 19, "\"thresholdHours\":50.0");
  auto refused = json::from_json<VykZeltReferralSummary>(fractional);
  // That one float in the second entry refuses the whole summary, not just the entry.
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error().reason(), "invalid type: floating point `50.0`, expected u32");
}

TEST(ReferralRecords, OptionalSummaryReader) {
  // The optional reader turns null into an empty optional. An object holding only total_count
  // fills the optional, and the other fields take their defaults.
  auto none = json::from_json<std::optional<ReferralsSummary>>("null");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->has_value());
  auto some = json::from_json<std::optional<ReferralsSummary>>(R"j({"total_count":3})j");
  ASSERT_TRUE(some) << some.error().message();
  EXPECT_EQ((*some)->total_count, 3u);
}

}  // namespace
}  // namespace vyk::records
