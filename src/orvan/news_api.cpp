/*
 * Fetches the news feed with one GET on the client; the reply is decoded as UTF-8 and parsed on
 * the delivery lane, then the items or the error reach `then`.
 */
#include "orvan/news_api.hpp"

#include "orvan/reply_text.hpp"

namespace vyk::orvan {

void fetch_news_feed(OrvanClient& client, OrvanClient::Then<std::vector<records::NewsItem>> then) {
  client.start(client.request("GET", client.url("/api/vyk-zelt/news")),
               [then = std::move(then)](const HttpResponse& response) {
                 auto feed = read_reply<records::NewsFeedResponse>(response, ReplyDecoding::utf8);
                 if (!feed) return then(feed.error());
                 then(std::move(feed->items));
               });
}

}  // namespace vyk::orvan
