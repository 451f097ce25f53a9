// The news feed's endpoint. The call starts its request on the client and
// returns; the outcome reaches `then` on the HTTP stack's delivery lane,
// where the reply is decoded and parsed. Thread-safe.
#pragma once

#include <vector>

#include "orvan/orvan_client.hpp"
#include "records/news_records.hpp"

namespace vyk::orvan {

// GET /api/vyk-zelt/news: the feed's items in the service's order, or an
// ApiError quoting a refusal's body, an Http error for a reply that could
// not be read, a ParseError for one that is not a feed.
void fetch_news_feed(OrvanClient& client, OrvanClient::Then<std::vector<records::NewsItem>> then);

}  // namespace vyk::orvan
