#include "orvan/news_api.hpp"

#include "json/record.hpp"
#include "orvan/reply_text.hpp"

namespace vyk::orvan {

void fetch_news_feed(OrvanClient& client, OrvanClient::Then<std::vector<records::NewsItem>> then) {
  client.start(client.request("GET", client.url("/api/vyk-zelt/news")),
               [then = std::move(then)](const HttpResponse& response) {
                 auto text = reply_text(response, ReplyDecoding::utf8);
                 if (!text) return then(text.error());
                 auto feed = json::from_json<records::NewsFeedResponse>(*text);
                 if (!feed) return then(ClientError::parse_error(feed.error().message()));
                 then(std::move(feed->items));
               });
}

}  // namespace vyk::orvan
