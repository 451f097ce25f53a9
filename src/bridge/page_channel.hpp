// A streaming channel to the page for one command call: each `send` goes to
// the page's ordered queue with the next index; dropping the channel sends
// the end envelope with the number of messages sent. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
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

  std::uint32_t id() const { return id_; }

 private:
  void send_written(std::string_view message_json);

  PageSink sink_;
  std::uint32_t id_;
  std::atomic<std::uint64_t> next_index_{0};
};

}  // namespace vyk::bridge
