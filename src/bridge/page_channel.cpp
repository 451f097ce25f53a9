/*
 * Numbers each message of one channel under a lock and pushes it to the page sink. Joined pieces
 * collect in a shared buffer, and the queued envelope empties that buffer only when the page's
 * queue builds it; after that, the next piece starts a fresh message.
 */
#include "bridge/page_channel.hpp"

#include <stdexcept>

#include "bridge/page_envelopes.hpp"

namespace vyk::bridge {

// The pieces of one joined message until the page's queue makes it.
struct PageChannel::Joining {
  std::mutex mutex;
  std::string text;
  bool made = false;
};

PageChannel::~PageChannel() {
  std::lock_guard lock(mutex_);
  // The end index equals the number of messages sent: after three sends (indexes 0, 1 and 2) the
  // end carries index 3.
  if (sink_) sink_(channel_end_envelope(id_, next_index_));
}

void PageChannel::send(std::string_view message_json) {
  if (!is_json_text(message_json)) throw std::invalid_argument("channel message is not JSON");
  send_written(message_json);
}

void PageChannel::send_written(std::string_view message_json) {
  // Under the lock, so that the queue's order is the order of the indexes.
  std::lock_guard lock(mutex_);
  // A plain message closes any joining one, so later pieces cannot join across it.
  joining_.reset();
  const std::uint64_t index = next_index_++;
  if (sink_) sink_(channel_message_envelope(id_, index, message_json));
}

void PageChannel::send_joined(std::string_view piece, JoinedMessage to_message) {
  std::lock_guard lock(mutex_);
  if (joining_) {
    std::lock_guard joined(joining_->mutex);
    // Only the first piece's `to_message` writes the joined text; a later piece's is dropped when
    // that piece joins.
    if (!joining_->made) {
      joining_->text.append(piece);
      return;
    }
  }
  joining_ = std::make_shared<Joining>();
  joining_->text.assign(piece);
  const std::uint64_t index = next_index_++;
  if (!sink_) return;
  sink_(PageEnvelope([joining = joining_, id = id_, index, to_message = std::move(to_message)] {
    std::string text;
    {
      std::lock_guard joined(joining->mutex);
      joining->made = true;
      text.swap(joining->text);
    }
    return channel_message_envelope(id, index, to_message(text));
  }));
}

}  // namespace vyk::bridge
