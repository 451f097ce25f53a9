#include "bridge/page_channel.hpp"

#include <stdexcept>

#include "bridge/page_envelopes.hpp"

namespace vyk::bridge {

PageChannel::~PageChannel() {
  if (sink_) sink_(channel_end_envelope(id_, next_index_.load()));
}

void PageChannel::send(std::string_view message_json) {
  if (!is_json_text(message_json)) throw std::invalid_argument("channel message is not JSON");
  send_written(message_json);
}

void PageChannel::send_written(std::string_view message_json) {
  const std::uint64_t index = next_index_.fetch_add(1);
  if (sink_) sink_(channel_message_envelope(id_, index, message_json));
}

}  // namespace vyk::bridge
