// The program's one HTTP stack: libcurl's multi interface, owned by one
// network thread ("vyk-http") that runs every exchange of the process side
// by side. An exchange in flight holds no thread of its own.
//
// The network thread only moves bytes: every piece of a body and the outcome
// are handed, in order, to the delivery lane (one exchange's tasks one at a
// time), where a streamed body goes to the exchange's hook and a collected
// one grows, so collecting a large reply, decoding, JSON reading and file
// writes delay only their own exchange. A reader that falls behind pauses
// its exchange until it has caught up (the bytes waiting for it stay
// bounded), which ends nothing; a reader that stops ends its exchange at
// once. Connections are capped in total and per origin; requests beyond the
// cap wait in the stack's own queue, in the order they were asked for, until
// a connection is free, and hold no descriptor meanwhile. A request's
// deadline counts from the moment it was asked for, its wait included: one
// that runs out while waiting ends with "no connection to {origin} came free
// within {deadline}", one that runs out later with "Operation timed out
// after {deadline}" (a download's stall rule keeps libcurl's own text).
//
// The stack follows redirects itself, hop by hop, so that one rule holds for
// every caller: at most kMaxRedirects, never from https to http whatever the
// reply repeats, and never to another origin for a request that carries
// credentials. Cookies come from the request's jar for each hop, and the
// cookies each reply sets go into it (unless the jar was cleared since the
// request started). A collected body is capped per request.
//
// Thread-safe: `start` may be called from any thread, the network thread
// included (from an exchange's callbacks).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvan/http_exchange.hpp"
#include "util/serial_lane.hpp"

namespace vyk::orvan {

inline constexpr long kMaxConnections = 32;
inline constexpr long kMaxHostConnections = 16;

struct HttpStackOptions {
  // Certificate authorities (PEM) trusted in place of the system's, for
  // tests against their own loopback TLS server; the program leaves it
  // empty. Certificates and host names are always verified.
  std::string trusted_ca_pem;
  // Where the exchanges' callbacks run; the stack's own small pool when
  // empty (tests and probes). The program passes its service lane.
  Lane deliver;
  long max_connections = kMaxConnections;
  long max_host_connections = kMaxHostConnections;
  // Bytes of one reply that may wait for its reader on the delivery lane;
  // beyond them the exchange pauses until the reader has taken half.
  std::size_t max_waiting_bytes = kMaxReplyBodyBytes;
};

class HttpStack {
 public:
  // Starts the network thread; throws std::runtime_error when libcurl cannot
  // set up.
  explicit HttpStack(HttpStackOptions options = {});
  // Stops the stack (`stop`), then waits for the callbacks already handed to
  // its own pool. No other thread may use the stack from now on.
  ~HttpStack();
  HttpStack(const HttpStack&) = delete;
  HttpStack& operator=(const HttpStack&) = delete;

  // Starts an exchange; `done` receives its outcome exactly once, on the
  // delivery lane, after the exchange's last `on_body`. A request refused
  // before sending (a bad URL, an unsafe header value) is answered there
  // too. Never blocks.
  void start(HttpRequest request, HttpDone done);

  // Ends every exchange still in flight with an error, whose outcome goes to
  // the delivery lane as any other, and joins the network thread. The stack
  // stays valid until it is destroyed: an exchange started afterwards is
  // answered at once with that error, on the caller's thread, so whoever
  // shares the stack may still call it while its owner shuts down. For the
  // owner; a second call does nothing.
  void stop();

  // Starts an exchange and waits for its outcome: for probes, tests and
  // callers that have a thread of their own to spend. Refused (not_sent) on
  // the network thread, which would wait for itself.
  HttpResponse send(HttpRequest request);

  // How many exchanges are started and not yet handed to their callback.
  std::size_t in_flight() const { return in_flight_.load(); }

  // How many times an exchange paused because its reader was behind, and the
  // most bytes of one reply that ever waited for their reader: for tests and
  // benches.
  std::size_t reader_pauses() const;
  std::size_t most_bytes_waiting() const;

  // The lane the callbacks run on, for work that belongs with them.
  const Lane& delivery_lane() const { return options_.deliver; }

 private:
  class NetworkWakeup;
  struct ReaderPauses;
  struct Transfer;
  struct Network;
  struct OwnPool;

  std::unique_ptr<OwnPool> own_pool_;  // when no lane was given
  HttpStackOptions options_;
  std::unique_ptr<Network> network_;  // the multi handle and its exchanges; the network thread's only
  std::mutex queue_mutex_;
  std::vector<std::unique_ptr<Transfer>> queue_;  // started, not yet taken by the network thread
  bool stopping_ = false;
  std::atomic<std::size_t> in_flight_{0};
  std::thread thread_;
  std::thread::id network_thread_;  // thread_'s, kept apart for `send`, which may race `stop`
};

}  // namespace vyk::orvan
