// The payout account's endpoints, whose replies are any JSON the page reads
// itself. Each call starts its request on the client and returns; the
// outcome reaches `then` on the HTTP stack's delivery lane, where the reply
// is decoded and parsed. Thread-safe.
#pragma once

#include <string_view>

#include "json/value.hpp"
#include "orvan/orvan_client.hpp"

namespace vyk::orvan {

// GET {base_url}/api/vyk-zelt/payout-account: the reply's JSON value, or an
// ApiError quoting a refusal's body, an Http error for a reply that could
// not be read, a ParseError for one that is not one JSON value.
void fetch_payout_account(OrvanClient& client, std::string_view base_url, OrvanClient::Then<json::Value> then);

// POST {base_url}/api/vyk-zelt/payout-account with no body: as above.
void start_payout_onboarding(OrvanClient& client, std::string_view base_url, OrvanClient::Then<json::Value> then);

}  // namespace vyk::orvan
