// A streaming channel to the page for one command call: each `send` goes to
// the page's ordered queue with the next index; dropping the channel sends
// the end envelope with the number of messages sent. Pieces of text sent with
// `send_joined` while the page has not yet received the previous one join it,
// so however fast they come, the page gets one message per delivery of its
// queue. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/command_call.hpp"
#include "json/record.hpp"

namespace vyk::bridge {

class PageChannel {
 public:
  PageChannel(PageSink sink, std::uint32_t id) : sink_(std::move(sink)), id_(id) {}
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Sends one message; throws std::invalid_argument for text that is not
  // one JSON value.
  void send(std::string_view message_json);

  // Sends one record as JSON. The writer's text is JSON by construction, so
  // it is not read again.
  template <class T>
  void send_record(const T& message) {
    send_written(json::to_compact(message));
  }

  // Sends `piece` as part of one message whose JSON `to_message` writes from
  // all the pieces joined, in order, when the page is about to receive it. A
  // piece joins the message still waiting in the queue, if any; a message sent
  // otherwise in between starts a new one, so the order of everything sent on
  // the channel holds.
  using JoinedMessage = std::function<std::string(std::string_view joined)>;
  void send_joined(std::string_view piece, JoinedMessage to_message);

  std::uint32_t id() const { return id_; }

 private:
  struct Joining;
  void send_written(std::string_view message_json);

  PageSink sink_;
  std::uint32_t id_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;      // guarded by mutex_
  std::shared_ptr<Joining> joining_;  // the message pieces may still join; guarded by mutex_
};

}  // namespace vyk::bridge
