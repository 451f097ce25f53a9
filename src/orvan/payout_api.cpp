#include "orvan/payout_api.hpp"

#include "orvan/reply_text.hpp"

namespace vyk::orvan {
namespace {

constexpr std::string_view kPayoutAccountPath = "/api/vyk-zelt/payout-account";

// The body is read whatever the status; a refusal is an ApiError, a 2xx
// must be one JSON value.
void exchange_json(OrvanClient& client, HttpRequest request, OrvanClient::Then<json::Value> then) {
  client.start(std::move(request), [then = std::move(then)](const HttpResponse& response) {
    then(read_reply<json::Value>(response, ReplyDecoding::utf8));
  });
}

}  // namespace

void fetch_payout_account(OrvanClient& client, std::string_view base_url, OrvanClient::Then<json::Value> then) {
  exchange_json(client, client.request("GET", std::string(base_url) + std::string(kPayoutAccountPath)),
                std::move(then));
}

void start_payout_onboarding(OrvanClient& client, std::string_view base_url, OrvanClient::Then<json::Value> then) {
  exchange_json(client, client.request("POST", std::string(base_url) + std::string(kPayoutAccountPath)),
                std::move(then));
}

}  // namespace vyk::orvan
