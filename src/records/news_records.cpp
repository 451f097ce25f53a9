/*
 * Reads the news feed and single items, and writes items and heartbeat bodies, each as one call
 * into the shared JSON record code; both writers give compact text.
 */
#include "records/news_records.hpp"

namespace vyk::records {

json::ReadResult<NewsFeedResponse> deserialize_news_feed_response(std::string_view text) {
  return json::from_json<NewsFeedResponse>(text);
}

json::ReadResult<NewsItem> deserialize_news_item(std::string_view text) {
  return json::from_json<NewsItem>(text);
}

std::string serialize_news_item(const NewsItem& item) {
  return json::to_compact(item);
}

std::string serialize_heartbeat_payload(const HeartbeatPayload& payload) {
  return json::to_compact(payload);
}

}  // namespace vyk::records
