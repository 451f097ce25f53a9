// The referral endpoints beside the client's leaderboard: the signed-in
// user's referral totals and the rig programme's summary. Each call starts
// its request on the client and returns; the outcome reaches `then` on the
// HTTP stack's delivery lane, where the reply is decoded and parsed.
// Thread-safe.
#pragma once

#include <optional>

#include "orvan/orvan_client.hpp"
#include "records/referral_records.hpp"

namespace vyk::orvan {

// GET /api/referrals: the totals, or NotLoggedIn for a 401 (its reply is not
// read), an ApiError for another refusal, an Http error for a reply that
// could not be read, a ParseError for one that is not such a record.
void fetch_referrals(OrvanClient& client, OrvanClient::Then<records::ReferralsResponse> then);

// GET /api/vyk-zelt/referrals: the summary, or none when nobody is signed
// in (a 401, whose reply is not read); the other failures as above.
void fetch_rig_referrals(OrvanClient& client, OrvanClient::Then<std::optional<records::VykZeltReferralSummary>> then);

}  // namespace vyk::orvan
