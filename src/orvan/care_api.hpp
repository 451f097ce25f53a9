// The care card's endpoints: the care status and the balance (small status
// records the page polls) and the start of a care checkout. Each call starts
// its request on the client and returns; the outcome reaches `then` on the
// HTTP stack's delivery lane, where the reply is decoded and parsed. The
// failures are the texts the page shows. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "orvan/orvan_client.hpp"

namespace vyk::orvan {

// The status replies are small records: one over this size is refused as
// unreadable while it arrives.
inline constexpr std::size_t kMaxStatusReplyBytes = 64 * 1024;

// GET {base_url}/api/vyk-zelt/care-status: the service's JSON on a 2xx. When
// the service cannot be reached (logged at DEBUG) or refuses (the reply is
// not read), the fallback object flagged "unavailable", with "httpStatus"
// for a refusal. Fails only with "could not read care status: {e}".
void fetch_care_status(OrvanClient& client, std::string_view base_url, ThenText<json::Value> then);

// GET {base_url}/api/vyk-zelt/balance, as the care status with its own
// fallback object; fails only with "could not read balance: {e}".
void fetch_balance(OrvanClient& client, std::string_view base_url, ThenText<json::Value> then);

// POST {base_url}/api/vyk-zelt/care-subscription: the checkout page's URL as
// the reply gives it, or "could not reach {host}: {e}", "checkout endpoint
// returned HTTP {status}", "could not parse checkout reply: {e}", the
// reply's own error text, or "checkout URL missing from reply".
void start_care_checkout(OrvanClient& client, std::string_view base_url, ThenText<std::string> then);

}  // namespace vyk::orvan
