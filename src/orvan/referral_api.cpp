/*
 * Fetches the two referral endpoints with a GET whose 401 reply is dropped unread, then turns each
 * outcome into a result for `then`. Both calls share signed_in_request and nobody_signed_in; they
 * differ only in what a 401 means: NotLoggedIn for the totals, an empty optional for the rig
 * summary.
 */
#include "orvan/referral_api.hpp"

#include "orvan/reply_text.hpp"

namespace vyk::orvan {
namespace {

// A request whose 401 reply is dropped unread.
HttpRequest signed_in_request(const OrvanClient& client, std::string_view path) {
  HttpRequest request = client.request("GET", client.url(path));
  // Returning false from on_head drops the reply, which nobody_signed_in later recognises by the
  // dropped outcome together with the 401 status.
  request.on_head = [](const HttpHead& head) { return head.status != 401; };
  return request;
}

bool nobody_signed_in(const HttpResponse& response) {
  return response.outcome == HttpResponse::Outcome::dropped && response.status == 401;
}

}  // namespace

void fetch_referrals(OrvanClient& client, OrvanClient::Then<records::ReferralsResponse> then) {
  client.start(signed_in_request(client, "/api/referrals"), [then = std::move(then)](const HttpResponse& response) {
    if (nobody_signed_in(response)) return then(ClientError::not_logged_in());
    then(read_reply<records::ReferralsResponse>(response, ReplyDecoding::declared_charset));
  });
}

void fetch_rig_referrals(OrvanClient& client, OrvanClient::Then<std::optional<records::VykZeltReferralSummary>> then) {
  client.start(signed_in_request(client, "/api/vyk-zelt/referrals"),
               [then = std::move(then)](const HttpResponse& response) {
                 // Checked before the 401 test, so a failed send is an Http error and is never
                 // read as "nobody signed in".
                 if (!response.sent()) return then(ClientError::http(response.error));
                 if (nobody_signed_in(response)) return then(std::optional<records::VykZeltReferralSummary>());
                 auto summary = read_reply<records::VykZeltReferralSummary>(response, ReplyDecoding::declared_charset);
                 if (!summary) return then(summary.error());
                 then(std::optional<records::VykZeltReferralSummary>(std::move(*summary)));
               });
}

}  // namespace vyk::orvan
