#include "orvan/http_stack.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <future>
#include <stdexcept>
#include <unordered_map>

#include "log/guarded.hpp"
#include "log/logging.hpp"
#include "orvan/cookie_jar.hpp"
#include "orvan/url_rules.hpp"
#include "platform/named_thread.hpp"
#include "text/ascii_case.hpp"
#include "text/split.hpp"

namespace vyk::orvan {
namespace {

constexpr std::string_view kHttpLogTarget = "vyk_zelt_lib::orvan::http";
constexpr std::string_view kStopped = "the HTTP stack stopped";

using Clock = std::chrono::steady_clock;

// Threads of the stack's own delivery pool, when it was given no lane.
constexpr std::size_t kOwnPoolThreads = 2;

std::once_flag global_init_once;

// The value of the header line when its name is `name` (lower case; matched
// ignoring case).
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  if (text::ascii_lower(line.substr(0, name.size())) != name) return std::nullopt;
  return text::trim(line.substr(name.size() + 1), text::Space::ascii);
}

// A request's deadline as a short text: "30 s", "1.5 s".
std::string seconds_text(std::chrono::milliseconds deadline) {
  return fmt::format("{:g} s", static_cast<double>(deadline.count()) / 1000.0);
}

// The error of an exchange whose deadline ran out once it had a connection.
// It names the whole exchange's deadline, as the wait's own text does:
// libcurl's text would count only the last hop, which was given what was
// left after the wait and any earlier hops.
std::string timed_out_text(std::chrono::milliseconds deadline) {
  return fmt::format("Operation timed out after {}", seconds_text(deadline));
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- What the network thread shares ----

// Wakes the network thread's poll from any thread for as long as the multi
// handle lives; a reader that drains after the stack has stopped wakes
// nothing.
class HttpStack::NetworkWakeup {
 public:
  explicit NetworkWakeup(CURLM* multi) : multi_(multi) {}
  void wake() {
    std::lock_guard lock(mutex_);
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  void close() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
  }

 private:
  std::mutex mutex_;
  CURLM* multi_;
};

// The exchanges paused because their readers were behind, kept by the
// network thread; the figures may be read from any thread.
struct HttpStack::ReaderPauses {
  std::vector<CURL*> paused;
  std::atomic<std::size_t> count{0};
  std::atomic<std::size_t> most_waiting{0};  // bytes of one reply
};

// ---- One exchange, hop by hop ----

struct HttpStack::Transfer {
  struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };

  // What the network thread shares with the callbacks on the delivery lane.
  struct Delivery {
    Delivery(const Lane& lane, std::shared_ptr<NetworkWakeup> wakeup, std::size_t resume_below)
        : strand(lane, std::string(kHttpLogTarget), "a task of the HTTP replies"),
          network(std::move(wakeup)),
          resume_at(resume_below) {}
    SerialLane strand;                        // this exchange's callbacks, in order
    std::atomic<bool> reader_stopped{false};  // on_body asked to stop, or reading failed
    std::atomic<std::size_t> waiting_bytes{0};
    // The network paused the exchange because its reader was behind; the
    // reader wakes the network once it has drained to `resume_at`.
    std::atomic<bool> paused{false};
    const std::shared_ptr<NetworkWakeup> network;
    const std::size_t resume_at;
    std::function<bool(std::string_view)> on_body;
    std::string body;     // the collected body, when there is no on_body; on the strand only
    std::string failure;  // why a piece could not be taken (the exchange then fails); on the strand only

    // On the strand: one piece of the body, to the caller's hook or the
    // collected body. A piece that cannot be taken (the hook threw, the body
    // could not grow) stops the reading as a stop of the hook does, so no
    // later piece is taken, and the exchange fails with `failure` instead of
    // ending complete with a piece missing.
    void take(std::string_view piece) {
      if (const std::size_t left = waiting_bytes -= piece.size(); left <= resume_at) wake_network();
      if (reader_stopped.load()) return;
      try {
        if (!on_body) {
          body.append(piece);
        } else if (!on_body(piece)) {
          stop_reading();
        }
      } catch (const std::exception& error) {
        failure = fmt::format("reading the reply failed: {}", error.what());
        stop_reading();
      } catch (...) {
        failure = "reading the reply failed: unknown error";
        stop_reading();
      }
    }

    // The exchange ends now, whatever the server sends next or fails to
    // send: the network thread, woken, ends it (also a paused one).
    void stop_reading() {
      reader_stopped.store(true);
      paused.store(false);
      network->wake();
    }

    // Wakes the network when it paused the exchange; once per pause.
    void wake_network() {
      if (paused.exchange(false)) network->wake();
    }

    // On the network thread: the exchange may go on (its reader has drained
    // far enough, or stopped).
    bool may_resume() const { return waiting_bytes.load() <= resume_at || reader_stopped.load(); }
  };

  HttpRequest request;
  HttpDone done;
  std::shared_ptr<Delivery> delivery;
  Clock::time_point started = Clock::now();  // when it was asked for: its deadline counts from here
  std::uint64_t sequence = 0;                // its place in the order asked
  std::uint64_t jar_generation = 0;
  int redirects = 0;
  // The origin of the current hop, and whether the hop holds one of the
  // connections the stack allows (from its admission to its end).
  std::string origin;
  bool holds_connection = false;

  // The current hop.
  std::string url;
  std::optional<UrlParts> url_parts;
  std::unique_ptr<CURL, EasyFree> easy;
  std::unique_ptr<curl_slist, SlistFree> headers;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  std::vector<std::string> locations;  // of the head being read
  bool redirecting = false;            // the head was a redirect to follow
  bool head_done = false;              // the final reply's head has arrived
  std::uint16_t status = 0;
  std::string content_type;
  std::size_t body_bytes = 0;  // of a collected body, handed to the delivery lane so far
  std::size_t max_waiting_bytes = kMaxReplyBodyBytes;
  bool paused = false;                    // waiting for the reader; libcurl keeps the refused chunk
  ReaderPauses* reader_pauses = nullptr;  // the network's
  bool dropped = false;
  bool stopped = false;
  std::string own_error;  // a failure of ours that ended the hop

  Clock::time_point deadline() const { return started + request.deadline; }

  // Whether libcurl's time-out is the exchange's deadline, not the stall
  // rule or libcurl's own limit on connecting. libcurl times the hop on its
  // own clock, which may run a hair apart from ours, so a time-out within
  // the deadline's last hundredth counts as the deadline.
  bool deadline_struck() const { return Clock::now() >= deadline() - request.deadline / 100; }

  // Returns false to end the hop.
  bool on_header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      content_type.clear();
      locations.clear();
      return true;
    }
    if (auto value = header_value(line, "set-cookie")) {
      if (request.cookies && url_parts) request.cookies->keep(*value, *url_parts, jar_generation, unix_now());
      return true;
    }
    if (auto value = header_value(line, "content-type")) {
      content_type = std::string(*value);
      return true;
    }
    if (auto value = header_value(line, "location")) {
      locations.emplace_back(*value);
      return true;
    }
    if (!text::trim(line, text::Space::ascii).empty()) return true;

    // The blank line that ends a head.
    long code = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return true;  // an interim reply; the real one follows
    if (code >= 300 && code < 400 && !locations.empty() && request.follow_redirects) {
      status = static_cast<std::uint16_t>(code);
      redirecting = true;
      return false;  // the redirect's body is not read
    }
    head_done = true;
    status = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 65535));
    if (request.on_head) {
      HttpHead head{status, std::nullopt};
      curl_off_t length = -1;
      if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        head.content_length = static_cast<std::uint64_t>(length);
      }
      if (!request.on_head(head)) {
        dropped = true;
        return false;
      }
    }
    return true;
  }

  // Every piece of the body is copied as it is and handed to the delivery
  // lane; a collected body grows there, never on the network thread, where
  // growing a reply of many MiB would hold up every other exchange. A reader
  // far behind the network pauses the exchange (back-pressure, not an error):
  // the bytes waiting for it stay within `max_waiting_bytes` plus one chunk.
  // Returns how many bytes were taken, 0 to end the hop, or
  // CURL_WRITEFUNC_PAUSE.
  std::size_t on_body_bytes(std::string_view chunk) {
    if (!head_done) return chunk.size();
    if (!delivery->on_body && body_bytes + chunk.size() > request.max_body_bytes) {
      own_error = request.max_body_bytes % (std::size_t{1} << 20) == 0
                      ? fmt::format("reply body exceeds {} MiB", request.max_body_bytes >> 20)
                      : fmt::format("reply body exceeds {} bytes", request.max_body_bytes);
      return 0;
    }
    if (reader_is_behind(chunk.size())) {
      if (!paused) {
        reader_pauses->paused.push_back(easy.get());
        ++reader_pauses->count;
      }
      paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (delivery->reader_stopped.load()) {
      stopped = true;
      return 0;
    }
    if (!delivery->on_body) body_bytes += chunk.size();
    const std::size_t waiting = delivery->waiting_bytes += chunk.size();
    if (waiting > reader_pauses->most_waiting.load()) reader_pauses->most_waiting.store(waiting);
    delivery->strand.post([delivery = delivery, piece = std::string(chunk)] { delivery->take(piece); });
    return chunk.size();
  }

  // The chunk must wait for the reader, which is too far behind; the
  // delivery is then marked paused. The mark comes before the waiting bytes
  // are read a second time: a reader that drains to `resume_at` after the
  // mark sees it and wakes the network, and one that drained (or stopped)
  // before it is seen here, so the chunk goes on at once. Marking only after
  // a single read would leave a reader that drained in between waking
  // nothing, and the paused exchange asleep until the network's poll ends.
  bool reader_is_behind(std::size_t chunk_size) {
    const std::size_t waiting = delivery->waiting_bytes.load();
    if (waiting == 0 || waiting + chunk_size <= max_waiting_bytes) return false;
    delivery->paused.store(true);
    if (!delivery->may_resume()) return true;
    delivery->paused.store(false);  // a wake the reader sent meanwhile is spare
    return false;
  }

  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    return transfer.guarded("header", [&] { return transfer.on_header_line(line) ? line.size() : 0; });
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view chunk(data, size * count);
    return transfer.guarded("body", [&] { return transfer.on_body_bytes(chunk); });
  }

  // Runs one of the handlers of libcurl's bytes: what it answers, or 0
  // (which ends the exchange) when it threw.
  template <typename Handler>
  std::size_t guarded(std::string_view name, Handler handler) {
    try {
      return handler();
    } catch (const std::exception& error) {
      own_error = error.what();
    } catch (...) {
      own_error = "unknown error in the " + std::string(name) + " handler";
    }
    return 0;
  }

  // Clears what one hop leaves behind before the next.
  void reset_hop() {
    easy.reset();
    headers.reset();
    error_buffer.fill('\0');
    locations.clear();
    redirecting = false;
    paused = false;
    status = 0;
    content_type.clear();
  }

  // The outcome of the last hop, when it was not a redirect to follow.
  HttpResponse outcome(CURLcode code) {
    HttpResponse response;
    response.status = status;
    response.content_type = std::move(content_type);
    if (code == CURLE_OK && head_done) {
      response.outcome = HttpResponse::Outcome::complete;
    } else if (dropped) {
      response.outcome = HttpResponse::Outcome::dropped;
    } else if (stopped) {
      response.outcome = HttpResponse::Outcome::stopped;
    } else {
      if (!own_error.empty()) {
        response.error = std::move(own_error);
      } else if (code == CURLE_OK) {
        response.error = "the reply ended without a final head";
      } else if (code == CURLE_OPERATION_TIMEDOUT && deadline_struck()) {
        response.error = timed_out_text(request.deadline);
      } else {
        response.error = error_buffer[0] != '\0' ? std::string(error_buffer.data()) : curl_easy_strerror(code);
      }
      response.outcome = head_done ? HttpResponse::Outcome::body_failed : HttpResponse::Outcome::not_sent;
    }
    return response;
  }
};

// ---- The network thread's side ----

struct HttpStack::Network {
  CURLM* multi = nullptr;
  const HttpStackOptions& options;
  std::atomic<std::size_t>& in_flight;
  // Hops that hold a connection, by their easy handle.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
  // Hops waiting for a connection, in the order their exchanges were asked
  // for; they hold no handle and no descriptor.
  std::deque<std::unique_ptr<Transfer>> waiting;
  std::unordered_map<std::string, long> connections_by_origin;  // of the active hops
  long connections = 0;
  std::uint64_t next_sequence = 0;
  ReaderPauses reader_pauses;
  std::shared_ptr<NetworkWakeup> wakeup;

  Network(const HttpStackOptions& stack_options, std::atomic<std::size_t>& count)
      : multi(curl_multi_init()),
        options(stack_options),
        in_flight(count),
        wakeup(std::make_shared<NetworkWakeup>(multi)) {
    if (multi == nullptr) return;
    // The stack admits no more hops than these itself (`admit_waiting`),
    // where each one's deadline holds while it waits; libcurl's own caps
    // only back them up (it closes an idle connection kept for reuse to make
    // room for a new one).
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, options.max_connections);
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.max_host_connections);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, options.max_connections);
  }
  ~Network() {
    wakeup->close();
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  // Hands the outcome to the exchange's callback, after its last piece of
  // body; the exchange is then over.
  void answer(std::unique_ptr<Transfer> transfer, HttpResponse response) {
    release_connection(*transfer);
    transfer->reset_hop();
    --in_flight;  // before the handler, which may wake a waiter that reads the count
    deliver_outcome(transfer->delivery, std::move(transfer->done), std::move(response));
  }

  static void deliver_outcome(const std::shared_ptr<Transfer::Delivery>& delivery, HttpDone done,
                              HttpResponse response) {
    delivery->strand.post([delivery, done = std::move(done), response = std::move(response)]() mutable {
      response.body = std::move(delivery->body);  // after its last piece
      if (!delivery->failure.empty()) {
        response.outcome = HttpResponse::Outcome::body_failed;
        response.error = std::move(delivery->failure);
      } else if (delivery->reader_stopped.load() && response.outcome != HttpResponse::Outcome::not_sent) {
        response.outcome = HttpResponse::Outcome::stopped;
      }
      if (done) done(std::move(response));
    });
  }

  void fail(std::unique_ptr<Transfer> transfer, std::string error) {
    HttpResponse response;
    response.error = std::move(error);
    answer(std::move(transfer), std::move(response));
  }

  // A new exchange, after the checks that need no network: its first hop
  // waits for a connection.
  void begin(std::unique_ptr<Transfer> transfer) {
    const HttpRequest& request = transfer->request;
    transfer->sequence = next_sequence++;
    if (auto allowed = check_request_url(request.url); !allowed) {
      return fail(std::move(transfer), allowed.error().message());
    }
    for (const auto& [name, value] : request.headers) {
      if (header_value_is_unsafe(value) || header_value_is_unsafe(name)) {
        return fail(std::move(transfer), fmt::format("invalid value for the header `{}`", name));
      }
    }
    if (header_value_is_unsafe(request.user_agent)) {
      return fail(std::move(transfer), "invalid value for the header `User-Agent`");
    }
    transfer->url = request.url;
    wait_for_connection(std::move(transfer));
  }

  // Puts a hop in line for a connection, in the order its exchange was
  // asked for (the next hop of a redirect keeps its exchange's place).
  void wait_for_connection(std::unique_ptr<Transfer> transfer) {
    transfer->origin = origin_of(transfer->url).value_or(transfer->url);
    const auto place = std::upper_bound(
        waiting.begin(), waiting.end(), transfer->sequence,
        [](std::uint64_t sequence, const std::unique_ptr<Transfer>& queued) { return sequence < queued->sequence; });
    waiting.insert(place, std::move(transfer));
  }

  void release_connection(Transfer& t) {
    if (!t.holds_connection) return;
    t.holds_connection = false;
    --connections;
    if (auto found = connections_by_origin.find(t.origin); found != connections_by_origin.end()) {
      if (--found->second <= 0) connections_by_origin.erase(found);
    }
  }

  // Sends every waiting hop that a free connection allows, in the order
  // asked (one whose origin is at its cap does not hold up the others), and
  // ends those whose deadline passed while they waited. Returns when the
  // next waiting one runs out.
  std::optional<Clock::time_point> admit_waiting() {
    const auto now = Clock::now();
    std::optional<Clock::time_point> next_deadline;
    for (auto place = waiting.begin(); place != waiting.end();) {
      Transfer& t = **place;
      if (now >= t.deadline()) {
        std::unique_ptr<Transfer> expired = std::move(*place);
        place = waiting.erase(place);
        const std::string origin = expired->origin;
        const auto deadline = expired->request.deadline;
        fail(std::move(expired),
             fmt::format("no connection to {} came free within {}", origin, seconds_text(deadline)));
        continue;
      }
      long& to_origin = connections_by_origin[t.origin];
      if (connections < options.max_connections && to_origin < options.max_host_connections) {
        ++to_origin;
        ++connections;
        t.holds_connection = true;
        std::unique_ptr<Transfer> admitted = std::move(*place);
        place = waiting.erase(place);
        hop(std::move(admitted));
        continue;
      }
      if (to_origin == 0) connections_by_origin.erase(t.origin);
      if (!next_deadline || t.deadline() < *next_deadline) next_deadline = t.deadline();
      ++place;
    }
    return next_deadline;
  }

  // Sends the exchange's current hop on the connection it was given.
  void hop(std::unique_ptr<Transfer> transfer) {
    Transfer& t = *transfer;
    const HttpRequest& request = t.request;
    // The hop gets what is left of the exchange's deadline after its wait
    // and any earlier hops.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.started);
    const auto remaining = request.deadline - elapsed;
    if (remaining.count() <= 0) return fail(std::move(transfer), timed_out_text(request.deadline));
    t.url_parts = parse_http_url(t.url);
    t.easy.reset(curl_easy_init());
    if (!t.easy) return fail(std::move(transfer), "out of memory");
    CURL* easy = t.easy.get();
    t.reader_pauses = &reader_pauses;

    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    if (request.stall_timeout.count() > 0) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.stall_bytes_per_sec));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    }
    if (!options.trusted_ca_pem.empty()) {
      curl_blob authorities{const_cast<char*>(options.trusted_ca_pem.data()), options.trusted_ca_pem.size(),
                            CURL_BLOB_COPY};
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &authorities);
    }

    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    bool own_agent = false;
    for (const auto& [name, value] : request.headers) {
      std::string line = name;
      line.append(": ").append(value);
      headers = curl_slist_append(headers, line.c_str());
      own_agent = own_agent || text::ascii_lower(name) == "user-agent";
    }
    if (!request.user_agent.empty() && !own_agent) {
      curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
    }
    if (request.cookies && t.url_parts) {
      std::string cookie = request.cookies->header_for(*t.url_parts, unix_now());
      if (!cookie.empty() && is_visible_ascii(cookie))
        headers = curl_slist_append(headers, ("Cookie: " + cookie).c_str());
    }
    if (request.method != "GET") {
      if (request.method == "POST" || request.json_body) {
        const std::string& body = request.json_body ? *request.json_body : std::string();
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        headers = curl_slist_append(headers, request.json_body ? "Content-Type: application/json" : "Content-Type:");
      }
      if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    t.headers.reset(headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer.data());

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return fail(std::move(transfer), "could not start the request");
    active.emplace(easy, std::move(transfer));
  }

  // Goes on with the paused exchanges whose readers have drained far enough
  // or stopped. libcurl hands the refused chunk over again within
  // curl_easy_pause, which may pause the exchange once more; an exchange
  // whose handler fails there ends here.
  void resume_drained() {
    std::vector<CURL*> waiting;
    waiting.swap(reader_pauses.paused);
    for (CURL* easy : waiting) {
      Transfer& t = *active.at(easy);
      if (!t.delivery->may_resume()) {
        reader_pauses.paused.push_back(easy);
        continue;
      }
      t.paused = false;
      t.delivery->paused.store(false);
      // May pause the exchange again, listing it anew.
      if (const CURLcode code = curl_easy_pause(easy, CURLPAUSE_CONT); code != CURLE_OK) finish(easy, code);
    }
  }

  // A hop has ended: the next hop of a redirect, or the exchange's outcome.
  void finish(CURL* easy, CURLcode code) {
    auto found = active.find(easy);
    if (found == active.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    active.erase(found);
    curl_multi_remove_handle(multi, easy);
    Transfer& t = *transfer;
    if (t.paused) std::erase(reader_pauses.paused, easy);
    if (!t.redirecting) {
      HttpResponse response = t.outcome(code);
      return answer(std::move(transfer), std::move(response));
    }

    // Every Location the reply gives must pass, and the last one is taken.
    std::string next;
    for (const std::string& location : t.locations) {
      auto target = resolve_location(t.url, location);
      if (!target) return fail(std::move(transfer), "refused a redirect to an address that is not http or https");
      if (auto allowed = check_redirect(t.url, *target, t.request.carries_credentials()); !allowed) {
        return fail(std::move(transfer), allowed.error().message());
      }
      next = std::move(*target);
    }
    if (t.redirects >= kMaxRedirects) {
      return fail(std::move(transfer), fmt::format("Maximum ({}) redirects followed", kMaxRedirects));
    }
    ++t.redirects;
    // As browsers do: 303 turns any method into GET, 301 and 302 turn a
    // POST into GET; 307 and 308 keep the method and its body.
    if ((t.status == 303 && t.request.method != "HEAD") ||
        ((t.status == 301 || t.status == 302) && t.request.method == "POST")) {
      t.request.method = "GET";
      t.request.json_body.reset();
    }
    t.url = std::move(next);
    t.reset_hop();
    release_connection(t);
    wait_for_connection(std::move(transfer));
  }

  // Ends the exchanges whose readers have stopped (or failed) at once,
  // rather than when the next piece of their reply arrives, which a stalled
  // server never sends.
  void end_stopped_readers() {
    std::vector<CURL*> stopped;
    for (const auto& [easy, transfer] : active) {
      if (transfer->head_done && transfer->delivery->reader_stopped.load()) stopped.push_back(easy);
    }
    for (CURL* easy : stopped) {
      active.at(easy)->stopped = true;
      finish(easy, CURLE_WRITE_ERROR);
    }
  }

  // Ends every exchange in flight.
  void stop_all() {
    reader_pauses.paused.clear();
    std::vector<CURL*> handles;
    for (const auto& [easy, transfer] : active) handles.push_back(easy);
    for (CURL* easy : handles) {
      auto found = active.find(easy);
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      active.erase(found);
      curl_multi_remove_handle(multi, easy);
      fail(std::move(transfer), std::string(kStopped));
    }
    std::deque<std::unique_ptr<Transfer>> queued;
    queued.swap(waiting);
    for (auto& transfer : queued) fail(std::move(transfer), std::string(kStopped));
  }
};

// ---- HttpStack ----

struct HttpStack::OwnPool {
  asio::thread_pool pool{kOwnPoolThreads};
};

HttpStack::HttpStack(HttpStackOptions options) : options_(std::move(options)) {
  if (!options_.deliver) {
    own_pool_ = std::make_unique<OwnPool>();
    options_.deliver = [pool = own_pool_.get()](std::function<void()> task) {
      asio::post(pool->pool, std::move(task));
    };
  }
  CURLcode init_code = CURLE_OK;
  std::call_once(global_init_once, [&] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(init_code));
  network_ = std::make_unique<Network>(options_, in_flight_);
  if (network_->multi == nullptr) throw std::runtime_error("could not set up the HTTP stack");
  thread_ = platform::start_named_thread("vyk-http", kHttpLogTarget, "the HTTP stack", [this] {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> incoming;
      {
        std::lock_guard lock(queue_mutex_);
        if (stopping_) break;
        incoming.swap(queue_);
      }
      std::optional<Clock::time_point> next_wait_deadline;
      log::guarded(kHttpLogTarget, "the HTTP stack's loop", [&] {
        for (auto& transfer : incoming) network_->begin(std::move(transfer));
        network_->end_stopped_readers();
        int running = 0;
        curl_multi_perform(network_->multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(network_->multi, &left)) {
          if (message->msg == CURLMSG_DONE) network_->finish(message->easy_handle, message->data.result);
        }
        network_->resume_drained();
        next_wait_deadline = network_->admit_waiting();
      });
      // Woken at once by a new exchange and by a reader (curl_multi_wakeup),
      // by libcurl's own timers, and when a waiting hop runs out of time.
      auto timeout = std::chrono::milliseconds(1000);
      if (next_wait_deadline) {
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(*next_wait_deadline - Clock::now());
        timeout = std::clamp(until, std::chrono::milliseconds(0), timeout);
      }
      curl_multi_poll(network_->multi, nullptr, 0, static_cast<int>(timeout.count()), nullptr);
    }
    network_->stop_all();
    std::vector<std::unique_ptr<Transfer>> left;
    {
      std::lock_guard lock(queue_mutex_);
      left.swap(queue_);
    }
    for (auto& transfer : left) network_->fail(std::move(transfer), std::string(kStopped));
  });
  network_thread_ = thread_.get_id();
}

HttpStack::~HttpStack() {
  stop();
  if (own_pool_) own_pool_->pool.join();  // the callbacks already handed over still run
}

void HttpStack::stop() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  if (!thread_.joinable()) return;
  curl_multi_wakeup(network_->multi);
  thread_.join();
}

void HttpStack::start(HttpRequest request, HttpDone done) {
  auto transfer = std::make_unique<Transfer>();
  if (request.cookies) transfer->jar_generation = request.cookies->generation();
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  transfer->max_waiting_bytes = options_.max_waiting_bytes;
  transfer->delivery =
      std::make_shared<Transfer::Delivery>(options_.deliver, network_->wakeup, options_.max_waiting_bytes / 2);
  transfer->delivery->on_body = std::move(transfer->request.on_body);
  ++in_flight_;
  std::unique_lock lock(queue_mutex_);
  if (stopping_) {  // nothing more goes out
    lock.unlock();
    --in_flight_;
    HttpResponse response;
    response.error = std::string(kStopped);
    if (transfer->done) transfer->done(std::move(response));
    return;
  }
  queue_.push_back(std::move(transfer));
  lock.unlock();
  curl_multi_wakeup(network_->multi);
}

HttpResponse HttpStack::send(HttpRequest request) {
  if (std::this_thread::get_id() == network_thread_) {
    HttpResponse refused;
    refused.error = "a blocking request on the HTTP stack's own thread";
    return refused;
  }
  auto outcome = std::make_shared<std::promise<HttpResponse>>();
  std::future<HttpResponse> future = outcome->get_future();
  start(std::move(request), [outcome](HttpResponse response) { outcome->set_value(std::move(response)); });
  return future.get();
}

std::size_t HttpStack::reader_pauses() const {
  return network_->reader_pauses.count.load();
}

std::size_t HttpStack::most_bytes_waiting() const {
  return network_->reader_pauses.most_waiting.load();
}

}  // namespace vyk::orvan
