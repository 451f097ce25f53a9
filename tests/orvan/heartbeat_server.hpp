// A loopback web service that answers the heartbeat endpoint (and any other
// POST) with a scripted reply and records every request it receives. The
// reply can be any status, a redirect, a reply stalled before its head or a
// head whose body never comes. Thread-safe.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vyk::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
  std::chrono::steady_clock::time_point at;

  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct ScriptedReply {
  int status = 204;
  std::string location;                // for a redirect
  bool stall_head = false;             // hold the reply back until released
  bool stall_body = false;             // send the head, then hold the body back
  std::chrono::milliseconds delay{0};  // answer only after this long
};

class HeartbeatServer {
 public:
  HeartbeatServer() {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      ScriptedReply reply;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(
            {request.method, request.path, request.headers, request.body, std::chrono::steady_clock::now()});
        auto numbered = numbered_.find(received_.size());
        reply = numbered == numbered_.end() ? reply_ : numbered->second;
      }
      changed_.notify_all();
      if (reply.delay.count() > 0) wait_for_release(reply.delay);
      if (reply.stall_head) wait_for_release(std::chrono::minutes(5));
      response.status = reply.status;
      if (!reply.location.empty()) response.set_header("Location", reply.location);
      if (reply.stall_body) {
        response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink&) {
          wait_for_release(std::chrono::minutes(5));
          return false;
        });
      } else {
        response.set_content("{\"ok\":true}", "application/json");
      }
    };
    server_.Post(".*", handler);
    server_.Get(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HeartbeatServer() {
    release();
    server_.stop();
    thread_.join();
  }
  HeartbeatServer(const HeartbeatServer&) = delete;
  HeartbeatServer& operator=(const HeartbeatServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  void set_reply(const ScriptedReply& reply) {
    std::lock_guard lock(mutex_);
    reply_ = reply;
    released_ = false;
  }

  // The reply to the request with this number (1 for the first), in place
  // of the one set for all.
  void set_reply_for(std::size_t number, const ScriptedReply& reply) {
    std::lock_guard lock(mutex_);
    numbered_[number] = reply;
  }

  // Lets every held reply go on.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  std::vector<ReceivedRequest> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Waits until `count` requests have arrived; false on timeout.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
  }

 private:
  void wait_for_release(std::chrono::milliseconds longest) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, longest, [this] { return released_; });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ScriptedReply reply_;
  std::map<std::size_t, ScriptedReply> numbered_;
  bool released_ = false;
  std::vector<ReceivedRequest> received_;
};

}  // namespace vyk::testing
