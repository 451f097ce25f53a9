// A stand-in for the web service on 127.0.0.1, for tests and for trying the
// program: every endpoint the client calls, with a demo account and
// plausible data, plus scripted replies that tests queue per route (any
// status, slow, stalled or cut bodies, oversized bodies, bad JSON, cookies,
// redirects). Every request is recorded with its headers, body, the
// client's port and the status it was answered with, so a test can see what
// was sent and how many connections were used. Heartbeats are checked
// against the expected API key, answered 204 and can be listed and logged.
//
// Thread-safe. The server runs on its own threads from construction until
// destruction; a stalled reply is released by the destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vyk::fake {

class TlsIdentity;

inline constexpr const char* kDemoEmail = "demo@vyk-zelt.example";
inline constexpr const char* kDemoPassword = "orvan-demo";
inline constexpr const char* kDemoUserId = "usr_demo";
inline constexpr const char* kSessionCookie = "vyk_session";
// The assistant's demo answer streams one line per this many milliseconds.
inline constexpr int kDemoChatLineDelayMs = 60;
inline constexpr const char* kHeartbeatPath = "/api/vyk-zelt/heartbeat";
// The key the program is built with; heartbeats with another key get 401.
inline constexpr const char* kBuiltinHeartbeatKey = VYK_FAKE_HEARTBEAT_KEY;

// One scripted reply. Only the members a test sets matter.
struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Set-Cookie may repeat
  std::string content_type = "application/json";
  std::string body;
  int delay_before_head_ms = 0;
  // Send nothing, not even the head, until the stalls are released.
  bool stall_head = false;
  // Sent chunked, with chunk_delay_ms before each chunk (body is ignored).
  std::vector<std::string> chunks;
  int chunk_delay_ms = 0;
  // After the chunks, send nothing more until the stalls are released.
  bool stall_after_chunks = false;
  // A body of this many bytes (repeating `body`, or "x"), streamed.
  std::optional<std::size_t> body_size;
  // Announce the whole body but close the connection after this many bytes.
  std::optional<std::size_t> cut_after;
  // Send the head, then nothing until the stalls are released.
  bool stall_body = false;
  // Answer with this Location (status 302 unless `status` is a 3xx).
  std::string redirect_to;
};

struct RecordedRequest {
  std::string method;
  std::string target;                               // the raw request target
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  int remote_port = 0;
  std::chrono::steady_clock::time_point at;          // when it arrived
  std::chrono::system_clock::time_point wall_clock;  // the same, for people
  int status = 0;                                    // the answer's; 0 until answered
  std::uint64_t serial = 0;

  std::string header(const std::string& lower_name) const;
  bool has_header(const std::string& lower_name) const { return headers.count(lower_name) > 0; }
};

// Reads a ScriptedReply from its JSON form (the control endpoint's body):
// {"status", "headers": [[name, value]...], "contentType", "body",
//  "delayMs", "stallHead", "chunks", "chunkDelayMs", "stallAfterChunks",
//  "bodySize", "cutAfter", "stall", "redirectTo"}. Throws
//  std::invalid_argument on a bad form.
ScriptedReply scripted_reply_from_json(const std::string& text);

class FakeOrvan {
 public:
  // Listens on 127.0.0.1; port 0 picks a free one. With a TLS identity it
  // speaks https only, presenting that identity's certificate (the identity
  // must outlive the service).
  explicit FakeOrvan(int port = 0, const TlsIdentity* tls = nullptr);
  ~FakeOrvan();
  FakeOrvan(const FakeOrvan&) = delete;
  FakeOrvan& operator=(const FakeOrvan&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:{port}", or https with TLS

  // Queues a reply for METHOD PATH (the path without the query); it is used
  // `times` times, before the built-in behaviour of the route.
  void script(const std::string& method, const std::string& path, ScriptedReply reply, int times = 1);

  std::vector<RecordedRequest> requests() const;
  // The requests made to one path, in order.
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  // Waits until `count` requests to `path` have arrived; false on timeout.
  bool wait_for_requests(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) const;
  // How many distinct client connections (ports) the recorded requests used.
  std::size_t connection_count() const;
  // The key a heartbeat must carry (the built-in key unless set).
  void set_heartbeat_key(std::string key);
  // Receives one line per heartbeat answered (status, rig, user, keys).
  void set_log(std::function<void(const std::string&)> log);
  // Forgets scripts, recorded requests and signed-in sessions.
  void reset();
  // Releases every stalled reply of the requests recorded so far, also one
  // whose answer has not reached its stall yet: a test that has seen its
  // request recorded may release it at once.
  void release_stalls();

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  void serve_scripted(ScriptedReply reply, unsigned stalls, httplib::Response& response);
  void serve_builtin(const httplib::Request& request, const std::string& path, httplib::Response& response);
  void serve_demo_answer(const httplib::Request& request, httplib::Response& response);
  void serve_heartbeat(const httplib::Request& request, httplib::Response& response);
  void note_answer(std::uint64_t serial, const std::string& path, int status);
  bool handle_control(const httplib::Request& request, const std::string& path, httplib::Response& response);
  std::optional<std::string> signed_in_user(const httplib::Request& request) const;
  unsigned stall_generation();
  // Until a release later than `stalls` (the generation when the request
  // arrived) or the server stops.
  void wait_for_release(unsigned stalls);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<ScriptedReply, int>>> scripts_;
  std::vector<RecordedRequest> requests_;
  mutable std::condition_variable recorded_;
  std::uint64_t next_serial_ = 1;
  std::map<std::string, std::string> sessions_;  // token -> user id
  unsigned next_token_ = 1;
  std::string heartbeat_key_ = kBuiltinHeartbeatKey;
  std::function<void(const std::string&)> log_;

  std::mutex stall_mutex_;
  std::condition_variable stall_released_;
  bool stopping_ = false;
  unsigned stall_generation_ = 0;
};

}  // namespace vyk::fake
