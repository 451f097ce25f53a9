#include "fake_service/fake_orvan.hpp"

#ifdef VYK_TEST_TLS_SERVER
#include "fake_service/tls_identity.hpp"
#endif

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vyk::fake {
namespace {

using Json = nlohmann::json;

// Requests under this prefix are control commands: they are never recorded and never matched
// against scripts.
constexpr std::string_view kControlPrefix = "/__fake/";

// Lowers byte by byte through unsigned char, so bytes above 127 never reach std::tolower as
// negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Without a TLS library of the tests' own (the Windows build) there is no
// https service: asking for one fails at once.
std::unique_ptr<httplib::Server> make_server(const TlsIdentity* tls) {
  // With no identity the server is plain HTTP; with one, a certificate or key that fails to load
  // shows up as is_valid() false in the constructor.
  if (tls == nullptr) return std::make_unique<httplib::Server>();
#ifdef VYK_TEST_TLS_SERVER
  return std::make_unique<httplib::SSLServer>(tls->certificate(), tls->key());
#else
  throw std::runtime_error("fake service: this build has no TLS server");
#endif
}

// The profile /api/auth/me returns; its id, code and totals match the third leaderboard entry
// built below.
Json demo_user() {
  return {{"id", kDemoUserId},          {"email", kDemoEmail},        {"display_name", "Demo Rig Owner"},
          {"affiliate_code", "DEMO42"}, {"affiliate_tier", "silver"}, {"total_referrals", 7},
          {"total_earnings", 84.5}};
}

// Four fixed rows, already in rank order, with the demo account at rank 3.
Json leaderboard() {
  // Arguments follow the order of the fields in each output row.
  auto entry = [](int rank, const char* id, const char* name, const char* code, const char* tier, int referrals,
                  double earnings, const char* joined) {
    return Json{{"rank", rank},
                {"id", id},
                {"display_name", name},
                {"affiliate_code", code},
                {"affiliate_tier", tier},
                {"total_referrals", referrals},
                {"total_earnings", earnings},
                {"joined_at", joined}};
  };
  return {{"leaderboard",
           Json::array({entry(1, "usr_aurora", "Aurora Builds", "AURORA", "gold", 41, 512.0, "2025-03-02T10:00:00Z"),
                        entry(2, "usr_kestrel", "Kestrel", "KEST", "gold", 23, 276.25, "2025-05-19T08:30:00Z"),
                        entry(3, kDemoUserId, "Demo Rig Owner", "DEMO42", "silver", 7, 84.5, "2025-09-01T12:00:00Z"),
                        entry(4, "usr_quartz", "Quartz Lab", "QUARTZ", "bronze", 3, 30.0, "2025-11-11T11:11:11Z")})}};
}

// The counts agree with each other and with the profile: 2 pending plus 5 paid gives total_count
// 7, as in total_referrals, while the referral list itself is empty.
Json referral_totals() {
  return {{"summary",
           {{"pending_total_eur", 12.5},
            {"paid_total_eur", 72.0},
            {"pending_count", 2},
            {"paid_count", 5},
            {"total_count", 7}}},
          {"referrals", Json::array()}};
}

// One pending referral at 12.5 of 50 hours (progress 0.25) and one paid at 1.0; availableEur 20 is
// below minimumPayoutEur 25, which is why payoutReady is false.
Json rig_referrals() {
  return {{"code", "DEMO42"},
          {"link", "https://vyk-zelt.example/r/DEMO42"},
          {"availableEur", 20.0},
          {"pendingEur", 10.0},
          {"paidEur", 40.0},
          {"referred", Json::array({{{"referralId", "ref_1"},
                                     {"status", "pending"},
                                     {"label", "Rig #1"},
                                     {"joinedAt", "2026-11-02T09:00:00Z"},
                                     {"earnedHours", 12.5},
                                     {"thresholdHours", 50},
                                     {"progress", 0.25},
                                     {"rewardEur", 10.0},
                                     {"qualifiedAt", nullptr},
                                     {"paidAt", nullptr}},
                                    {{"referralId", "ref_2"},
                                     {"status", "paid"},
                                     {"label", "Rig #2"},
                                     {"joinedAt", "2026-08-14T17:30:00Z"},
                                     {"earnedHours", 50},
                                     {"thresholdHours", 50},
                                     {"progress", 1.0},
                                     {"rewardEur", 10.0},
                                     {"qualifiedAt", "2026-09-01T00:00:00Z"},
                                     {"paidAt", "2026-09-15T00:00:00Z"}}})},
          {"payoutReady", false},
          {"minimumPayoutEur", 25.0}};
}

// Two items, newest first; the second carries null externalUrl and version, so a reader of this
// list meets both a filled and an empty optional field.
Json news() {
  return {{"items", Json::array({{{"id", "n-0101"},
                                  {"title", "VYK ZELT 0.10.1 is out"},
                                  {"body", "Faster start-up and a calmer tray icon."},
                                  {"source", "patch"},
                                  {"sourceLabel", "Patch notes"},
                                  {"sourceIcon", "🚀"},
                                  {"externalUrl", "https://vyk-zelt.example/releases/0.10.1"},
                                  {"version", "0.10.1"},
                                  {"publishedAt", "2026-12-01T09:00:00Z"}},
                                 {{"id", "n-0100"},
                                  {"title", "Care plans now cover fan swaps"},
                                  {"body", "Every care service now includes a fan check and swap."},
                                  {"source", "blog"},
                                  {"sourceLabel", "Blog"},
                                  {"sourceIcon", "🔧"},
                                  {"externalUrl", nullptr},
                                  {"version", nullptr},
                                  {"publishedAt", "2026-11-20T15:30:00Z"}}})}};
}

// Sets status and a compact JSON body together; every builtin JSON answer goes through here.
void json_reply(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

// "2026-12-14T13:58:01.123Z"
std::string utc_text(std::chrono::system_clock::time_point at) {
  // Truncating to milliseconds first makes the day split and the fractional part come from the
  // same instant.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(at);
  // Flooring to days leaves ms - day in the range from zero up to 24 hours, even for instants
  // before the epoch.
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day date(day);
  // Because ms has millisecond precision, subseconds() counts milliseconds and fits the %03d
  // field.
  const std::chrono::hh_mm_ss time(ms - day);
  char text[64];
  // The formatted text is 24 characters, well inside the 64-byte buffer.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

// The counter makes each token distinct within one server run; the steady-clock part varies it
// between runs, e.g. counter 3 gives "tok3x" followed by up to ten digits.
std::string random_token(unsigned counter) {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "tok" + std::to_string(counter) + "x" + std::to_string(static_cast<unsigned long long>(now) % 1000000007ULL);
}

}  // namespace

// A missing header and a header with an empty value both give an empty string; with duplicates,
// multimap::find returns one of them. has_header tells the two cases apart.
std::string RecordedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

ScriptedReply scripted_reply_from_json(const std::string& text) {
  // Parsing without exceptions turns text that is not JSON into a discarded value, which is not an
  // object, so it meets the same invalid_argument as a non-object.
  Json json = Json::parse(text, nullptr, false);
  if (!json.is_object()) throw std::invalid_argument("a scripted reply is a JSON object");
  ScriptedReply reply;
  // Wrong shapes or types inside the object raise Json::exception from at() or get(), which the
  // catch below rethrows as invalid_argument so callers need to catch only one type.
  try {
    reply.status = json.value("status", 200);
    if (json.contains("headers")) {
      // Each header must be a two-element array of strings; the order is kept, so a repeated
      // Set-Cookie survives.
      for (const auto& header : json.at("headers")) {
        reply.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
      }
    }
    reply.content_type = json.value("contentType", std::string("application/json"));
    reply.body = json.value("body", std::string());
    reply.delay_before_head_ms = json.value("delayMs", 0);
    reply.stall_head = json.value("stallHead", false);
    // Optional members stay unset when their key is absent; serve_scripted treats unset as not
    // wanted.
    if (json.contains("chunks")) reply.chunks = json.at("chunks").get<std::vector<std::string>>();
    reply.chunk_delay_ms = json.value("chunkDelayMs", 0);
    if (json.contains("bodySize")) reply.body_size = json.at("bodySize").get<std::size_t>();
    if (json.contains("cutAfter")) reply.cut_after = json.at("cutAfter").get<std::size_t>();
    reply.stall_body = json.value("stall", false);
    reply.stall_after_chunks = json.value("stallAfterChunks", false);
    reply.redirect_to = json.value("redirectTo", std::string());
  } catch (const Json::exception& error) {
    throw std::invalid_argument(error.what());
  }
  return reply;
}

// Member order makes server_ exist before tls_ is set.
FakeOrvan::FakeOrvan(int port, const TlsIdentity* tls) : server_(make_server(tls)), tls_(tls != nullptr) {
  // False when the HTTPS server could not load its certificate or key.
  if (!server_->is_valid()) throw std::runtime_error("fake service: could not set up TLS");
  // 32 exchanges at once (a stalled one holds its thread), or as many as
  // VYK_FAKE_ORVAN_THREADS says, for benchmarks with hundreds at once.
  std::size_t threads = 32;
  // strtoul gives 0 for text that is not a number, which the clamp raises to 1; "500" gives 500
  // threads and "9999" gives 4096.
  if (const char* wanted = std::getenv("VYK_FAKE_ORVAN_THREADS"))
    threads = std::clamp(std::strtoul(wanted, nullptr, 10), 1ul, 4096ul);
  // cpp-httplib calls this factory to build its worker pool; the lambda holds the count by value.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // A near-unlimited request count per connection lets a test see how many connections the client
  // reused.
  server_->set_keep_alive_max_count(1000000);
  server_->set_keep_alive_timeout(60);
  server_->set_tcp_nodelay(true);  // no Nagle delay between the head and the body
  auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
  // Every method on any path goes to the same handler, so handle() does all routing, control
  // commands included.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Delete(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  // bind_to_any_port returns the chosen port or a negative value; when a fixed port fails to bind,
  // port_ stays 0, so either failure reaches the throw below.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("fake service: could not listen on 127.0.0.1");
  // listen_after_bind serves until stop(); the constructor then waits until the server reports
  // running, so requests sent after construction are accepted.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set and waiters are woken before stop(), so a worker stalled in wait_for_release
// returns at once rather than holding shutdown until its 120-second wait ends.
FakeOrvan::~FakeOrvan() {
  {
    std::lock_guard lock(stall_mutex_);
    stopping_ = true;
  }
  stall_released_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeOrvan::url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Times below 1 count as 1. Replies for one route are served in the order queued, each for its
// remaining count.
void FakeOrvan::script(const std::string& method, const std::string& path, ScriptedReply reply, int times) {
  std::lock_guard lock(mutex_);
  scripts_[{method, path}].emplace_back(std::move(reply), std::max(1, times));
}

// Returns a copy, so the caller reads it without the lock while workers keep recording.
std::vector<RecordedRequest> FakeOrvan::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Compares the target without its query, so "/a?x=1" counts for "/a"; the copies returned by
// requests() are moved into the result.
std::vector<RecordedRequest> FakeOrvan::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& request : requests()) {
    std::string target = request.target.substr(0, request.target.find('?'));
    if (target == path) out.push_back(std::move(request));
  }
  return out;
}

// The predicate is checked once at the start and again on each notify from handle(), so requests
// that arrived before the call count too, as does anything recorded since the last reset.
bool FakeOrvan::wait_for_requests(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) {
             return r.target.substr(0, r.target.find('?')) == path;
           })) >= count;
  });
}

void FakeOrvan::set_heartbeat_key(std::string key) {
  std::lock_guard lock(mutex_);
  heartbeat_key_ = std::move(key);
}

void FakeOrvan::set_log(std::function<void(const std::string&)> log) {
  std::lock_guard lock(mutex_);
  log_ = std::move(log);
}

// Counts distinct client ports among the recorded requests as distinct connections.
std::size_t FakeOrvan::connection_count() const {
  std::lock_guard lock(mutex_);
  std::set<int> ports;
  for (const auto& request : requests_) ports.insert(request.remote_port);
  return ports.size();
}

// The heartbeat key, the log callback and the stall generation are kept.
void FakeOrvan::reset() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
  requests_.clear();
  sessions_.clear();
}

// Bumping the generation under stall_mutex_ wakes every waiter whose captured generation is older.
void FakeOrvan::release_stalls() {
  {
    std::lock_guard lock(stall_mutex_);
    ++stall_generation_;
  }
  stall_released_.notify_all();
}

unsigned FakeOrvan::stall_generation() {
  std::lock_guard lock(stall_mutex_);
  return stall_generation_;
}

// Waits at most 120 seconds; after that the reply goes on as if released.
void FakeOrvan::wait_for_release(unsigned stalls) {
  std::unique_lock lock(stall_mutex_);
  stall_released_.wait_for(lock, std::chrono::seconds(120), [&] { return stopping_ || stall_generation_ != stalls; });
}

void FakeOrvan::handle(const httplib::Request& request, httplib::Response& response) {
  // A copy of the path without its query, used for control routing, the script lookup and builtin
  // routing.
  const std::string path = request.path;
  if (handle_control(request, path, response)) return;

  std::optional<ScriptedReply> scripted;
  std::uint64_t serial = 0;
  // Taken before the request is recorded: a release that follows the record
  // ends this request's stall, however late its answer reaches the stall.
  const unsigned stalls = stall_generation();
  {
    std::lock_guard lock(mutex_);
    // The serial lets note_answer find this record later; an index would not survive a reset or
    // later inserts.
    serial = next_serial_++;
    // Status stays 0 until note_answer fills it in.
    RecordedRequest recorded{request.method,
                             request.target,
                             {},
                             request.body,
                             request.remote_port,
                             std::chrono::steady_clock::now(),
                             std::chrono::system_clock::now(),
                             0,
                             serial};
    for (const auto& [name, value] : request.headers) {
      // cpp-httplib adds these for its own bookkeeping.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      recorded.headers.emplace(lower(name), value);
    }
    requests_.push_back(std::move(recorded));
    // Scripts are keyed on method and query-free path. The front reply is copied out and its count
    // decremented, so times 2 serves it twice before the next queued reply, or the builtin route,
    // takes over.
    auto it = scripts_.find({request.method, path});
    // A route whose queue has run out keeps an empty vector in the map, which this check skips.
    if (it != scripts_.end() && !it->second.empty()) {
      auto& [reply, times] = it->second.front();
      scripted = reply;
      if (--times == 0) it->second.erase(it->second.begin());
    }
  }
  // Notified after the lock is released, so woken waiters can take it immediately.
  recorded_.notify_all();
  // Replies are built outside mutex_, so a slow or stalled reply does not block other requests or
  // test calls.
  if (scripted) {
    serve_scripted(std::move(*scripted), stalls, response);
  } else {
    serve_builtin(request, path, response);
  }
  // The status set by the handler is the head's; streamed bodies are produced by cpp-httplib only
  // after handle() returns.
  note_answer(serial, path, response.status);
}

// Searches from the back because the matching record is usually among the latest.
void FakeOrvan::note_answer(std::uint64_t serial, const std::string& path, int status) {
  std::function<void(const std::string&)> log;
  std::string line;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(requests_.rbegin(), requests_.rend(),
                           [serial](const RecordedRequest& r) { return r.serial == serial; });
    // Found nothing when a reset cleared the records while this request was being answered.
    if (it == requests_.rend()) return;  // forgotten by a reset meanwhile
    it->status = status;
    // Only heartbeats are logged, and only when a log callback is set.
    if (path != kHeartbeatPath || !log_) return;
    // The callback is copied and called after the lock is released, so it may call back into this
    // object (requests(), for instance) without deadlocking on mutex_.
    log = log_;
    // rig and user as the payload names them, and how many keys it had
    Json payload = Json::parse(it->body, nullptr, false);
    auto field = [&](const char* key) {
      // dump() keeps JSON quoting, giving a line such as heartbeat 204: rig "r1", user (none), 3
      // keys.
      return payload.is_object() && payload.contains(key) ? payload[key].dump() : std::string("(none)");
    };
    line = "heartbeat " + std::to_string(status) + ": rig " + field("rig_id") + ", user " + field("user_id") + ", " +
           std::to_string(payload.is_object() ? payload.size() : 0) + " keys";
  }
  log(line);
}

// Delay, then head stall, then status and headers; for the body the first matching mode wins, in
// the order stall_body, chunks, body_size or cut_after, plain body.
void FakeOrvan::serve_scripted(ScriptedReply reply, unsigned stalls, httplib::Response& response) {
  if (reply.delay_before_head_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_before_head_ms));
  // The stall uses the generation taken before recording, so a release sent between the record and
  // this point still lets the request through.
  if (reply.stall_head) wait_for_release(stalls);
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.headers.emplace(name, value);
  if (!reply.redirect_to.empty()) {
    // A redirect with a status outside 3xx goes out as 302; a scripted 301 or 307 is kept.
    if (reply.status < 300 || reply.status > 399) response.status = 302;
    response.set_header("Location", reply.redirect_to);
  }
  const std::string content_type = reply.content_type;

  if (reply.stall_body) {
    // The head goes out, then the provider blocks until release and returns false, which makes
    // cpp-httplib drop the connection without a final chunk.
    response.set_chunked_content_provider(content_type, [this, stalls](std::size_t, httplib::DataSink&) {
      wait_for_release(stalls);
      return false;
    });
    return;
  }
  if (!reply.chunks.empty()) {
    // Held by shared_ptr so copies of the provider lambda share the chunks rather than duplicating
    // them.
    auto chunks = std::make_shared<std::vector<std::string>>(std::move(reply.chunks));
    int delay = reply.chunk_delay_ms;
    const bool stall = reply.stall_after_chunks;
    response.set_chunked_content_provider(content_type,
                                          [this, chunks, delay, stall, stalls](std::size_t, httplib::DataSink& sink) {
                                            for (const auto& chunk : *chunks) {
                                              if (delay > 0)
                                                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                              if (!sink.write(chunk.data(), chunk.size())) return false;
                                            }
                                            // With the stall, returning false after release cuts
                                            // the stream after the last chunk instead of ending it
                                            // properly with done().
                                            if (stall) {
                                              wait_for_release(stalls);
                                              return false;
                                            }
                                            sink.done();
                                            return true;
                                          });
    return;
  }
  // Either option switches to a streamed body of known length.
  if (reply.body_size || reply.cut_after) {
    // The body repeats to fill the size, e.g. body "ab" with bodySize 5 sends "ababa"; an empty
    // body repeats 64 KiB of 'x'.
    const std::string unit = reply.body.empty() ? std::string(64 * 1024, 'x') : reply.body;
    const std::size_t total = reply.body_size.value_or(reply.body.size());
    // With bodySize 1000 and cutAfter 300, Content-Length says 1000 but only 300 bytes go out; a
    // cutAfter at or above the total changes nothing.
    const std::size_t limit = std::min(total, reply.cut_after.value_or(total));
    response.set_content_provider(total, content_type,
                                  [unit, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    if (offset >= limit) return false;  // closes the connection mid-body
                                    // At most 64 KiB per call; cpp-httplib calls again with the
                                    // offset advanced.
                                    std::size_t count = std::min({length, limit - offset, std::size_t{64 * 1024}});
                                    std::string piece;
                                    piece.reserve(count);
                                    while (piece.size() < count) {
                                      // The position inside the unit comes from the absolute
                                      // offset, so the pattern continues across calls, e.g. unit
                                      // "abc" at offset 4 starts with "bc".
                                      std::size_t at = (offset + piece.size()) % unit.size();
                                      piece.append(unit, at, std::min(unit.size() - at, count - piece.size()));
                                    }
                                    return sink.write(piece.data(), piece.size());
                                  });
    return;
  }
  response.set_content(reply.body, content_type);
}

// Splits the Cookie header on ';', trims leading spaces and looks up the value of each session
// cookie; the first token known to sessions_ wins, and unknown ones are skipped.
std::optional<std::string> FakeOrvan::signed_in_user(const httplib::Request& request) const {
  const std::string cookies = request.get_header_value("Cookie");
  const std::string prefix = std::string(kSessionCookie) + "=";
  std::size_t pos = 0;
  while (pos < cookies.size()) {
    std::size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string piece = cookies.substr(pos, end - pos);
    piece.erase(0, piece.find_first_not_of(' '));
    if (piece.starts_with(prefix)) {
      std::lock_guard lock(mutex_);
      auto it = sessions_.find(piece.substr(prefix.size()));
      if (it != sessions_.end()) return it->second;
    }
    // Moving past the separator, or past the end on the last piece, ends the loop.
    pos = end + 1;
  }
  return std::nullopt;
}

void FakeOrvan::serve_builtin(const httplib::Request& request, const std::string& path, httplib::Response& response) {
  const std::string& method = request.method;
  // Looked up once for every route, including those that ignore it.
  const auto user = signed_in_user(request);
  const Json not_signed_in = {{"error", "Not signed in"}};

  if (method == "POST" && path == "/api/auth/login") {
    Json body = Json::parse(request.body, nullptr, false);
    // A missing field compares as an empty string, which never matches the demo credentials.
    if (body.is_object() && body.value("email", "") == kDemoEmail && body.value("password", "") == kDemoPassword) {
      std::string token;
      {
        std::lock_guard lock(mutex_);
        // Token counter and session map change under one lock, so concurrent logins get distinct
        // tokens.
        token = random_token(next_token_++);
        sessions_[token] = kDemoUserId;
      }
      // Appended rather than set, so the header list keeps any other Set-Cookie entries.
      response.headers.emplace("Set-Cookie",
                               std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Lax");
      json_reply(response, 200, {{"ok", true}});
    } else {
      json_reply(response, 401, {{"error", "Invalid email or password"}});
    }
  } else if (method == "GET" && path == "/api/auth/me") {
    if (user) {
      json_reply(response, 200, {{"user", demo_user()}});
    } else {
      json_reply(response, 401, not_signed_in);
    }
  } else if (method == "DELETE" && path == "/api/auth/me") {
    // Removes every session whose token appears anywhere in the Cookie header, and always answers
    // 204 with an expiring cookie, signed in or not.
    const std::string cookies = request.get_header_value("Cookie");
    {
      std::lock_guard lock(mutex_);
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = cookies.find(it->first) != std::string::npos ? sessions_.erase(it) : std::next(it);
      }
    }
    response.headers.emplace("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0");
    response.status = 204;
  } else if (method == "POST" && path == "/api/auth/forgot-password") {
    json_reply(response, 200, {{"ok", true}});
  } else if (method == "GET" && path == "/api/affiliates/leaderboard") {
    json_reply(response, 200, leaderboard());
  } else if (method == "GET" && path == "/api/referrals") {
    user ? json_reply(response, 200, referral_totals()) : json_reply(response, 401, not_signed_in);
  } else if (method == "GET" && path == "/api/vyk-zelt/referrals") {
    user ? json_reply(response, 200, rig_referrals()) : json_reply(response, 401, not_signed_in);
  } else if (method == "GET" && path == "/api/vyk-zelt/care-status") {
    // Signed-out callers still get 200 here, with authenticated false, unlike the routes that
    // answer 401.
    if (user) {
      json_reply(response, 200,
                 {{"subscribed", true},
                  {"cardOnFile", true},
                  {"authenticated", true},
                  {"plan", "care-monthly"},
                  {"preinstallHours", 120}});
    } else {
      json_reply(response, 200, {{"subscribed", false}, {"cardOnFile", false}, {"authenticated", false}});
    }
  } else if (method == "GET" && path == "/api/vyk-zelt/balance") {
    if (user) {
      json_reply(response, 200,
                 {{"signedIn", true}, {"currency", "EUR"}, {"availableEur", 20.0}, {"pendingEur", 10.0}});
    } else {
      json_reply(response, 200, {{"signedIn", false}});
    }
  } else if (method == "POST" && path == "/api/vyk-zelt/care-subscription") {
    if (user) {
      json_reply(response, 200, {{"url", "https://vyk-zelt.example/checkout/cs_demo"}});
    } else {
      json_reply(response, 401, not_signed_in);
    }
  } else if (method == "POST" && path == kHeartbeatPath) {
    serve_heartbeat(request, response);
  } else if (method == "GET" && path == "/api/vyk-zelt/news") {
    json_reply(response, 200, news());
  } else if (path == "/api/vyk-zelt/payout-account" && (method == "GET" || method == "POST")) {
    if (!user) {
      json_reply(response, 401, not_signed_in);
    } else if (method == "GET") {
      json_reply(response, 200, {{"status", "not_started"}, {"payoutsEnabled", false}, {"country", "DE"}});
    } else {
      json_reply(response, 200, {{"onboardingUrl", "https://vyk-zelt.example/payouts/onboard/demo"}});
    }
  } else if (method == "POST" && path == "/api/vyk-zelt/chat") {
    // Chat needs a non-empty rig id header rather than a session.
    if (request.get_header_value("x-vyk-rig-id").empty()) {
      json_reply(response, 401, {{"message", "Unknown rig."}});
    } else {
      serve_demo_answer(request, response);
    }
  } else if (method == "GET" && path == "/api/vyk-zelt/chat") {
    json_reply(
        response, 200,
        {{"assistantReady", true}, {"remaining", nullptr}, {"subscribed", user.has_value()}, {"unlimited", true}});
  } else {
    json_reply(response, 404, {{"error", "no such endpoint"}});
  }
}

void FakeOrvan::serve_demo_answer(const httplib::Request& request, httplib::Response& response) {
  // The answer names what the rig sent, so a person trying the program sees
  // their own machine in it.
  Json body = Json::parse(request.body, nullptr, false);
  // A body that is not an object, or has no vitals, leaves vitals null, so every reading shows "no
  // reading".
  Json vitals = body.is_object() && body.contains("vitals") ? body["vitals"] : Json();
  auto reading = [&](const char* key, const char* unit) {
    // The rig writes -1 for a reading it does not have.
    if (!vitals.is_object() || !vitals.contains(key) || !vitals[key].is_number() || vitals[key].get<double>() < 0) {
      return std::string("no reading");
    }
    char text[32];
    // %.0f rounds to whole units, e.g. 64.6 with "°C" gives "65°C".
    std::snprintf(text, sizeof text, "%.0f%s", vitals[key].get<double>(), unit);
    return std::string(text);
  };
  const std::string answer = "Here is what I see on this rig. The GPU reads **" + reading("gpuTempC", "°C") +
                             "** and the CPU **" + reading("cpuTempC", "°C") +
                             "**.\n\n- GPU load: " + reading("gpuUsagePct", " %") +
                             "\n- Memory in use: " + reading("ramUsedPct", " %") +
                             "\n\nNothing here needs your attention right now. This answer comes from the stand-in "
                             "service, one piece at a time.";
  auto lines = std::make_shared<std::vector<std::string>>();
  std::size_t start = 0;
  // Each piece starts at a space (except the first) and runs up to the next one, so joining the
  // pieces restores the answer exactly; "Here is" yields "Here" and " is".
  while (start < answer.size()) {
    std::size_t end = answer.find(' ', start + 1);
    if (end == std::string::npos) end = answer.size();
    lines->push_back(Json{{"type", "delta"}, {"text", answer.substr(start, end - start)}}.dump() + "\n");
    start = end;
  }
  // A final done line follows all the deltas.
  lines->push_back(Json{{"type", "done"}, {"remaining", nullptr}}.dump() + "\n");
  response.status = 200;
  // Newline-delimited JSON, with kDemoChatLineDelayMs before each line, so an answer of N lines
  // takes about N times 60 ms.
  response.set_chunked_content_provider("application/x-ndjson", [lines](std::size_t, httplib::DataSink& sink) {
    for (const auto& line : *lines) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kDemoChatLineDelayMs));
      if (!sink.write(line.data(), line.size())) return false;
    }
    sink.done();
    return true;
  });
}

void FakeOrvan::serve_heartbeat(const httplib::Request& request, httplib::Response& response) {
  std::string key;
  {
    std::lock_guard lock(mutex_);
    // The key is copied so the comparison below runs without holding mutex_.
    key = heartbeat_key_;
  }
  // The key is checked before the body, so a wrong key with a bad body gets 401, not 400.
  if (request.get_header_value("x-vyk-zelt-key") != key) {
    json_reply(response, 401, {{"error", "Invalid API key"}});
  } else if (!Json::parse(request.body, nullptr, false).is_object()) {
    json_reply(response, 400, {{"error", "Invalid heartbeat"}});
  } else {
    response.status = 204;
  }
}

bool FakeOrvan::handle_control(const httplib::Request& request, const std::string& path, httplib::Response& response) {
  // Any path under the prefix is consumed here, unknown commands included, so none of them is
  // recorded or scripted.
  if (!path.starts_with(kControlPrefix)) return false;
  const std::string command = path.substr(kControlPrefix.size());
  if (command == "script" && request.method == "POST") {
    try {
      // A bad form throws before script() runs, so nothing is queued and the caller gets 400 with
      // the parser's message.
      ScriptedReply reply = scripted_reply_from_json(request.body);
      // Parsed a second time for the route fields, which ScriptedReply does not hold; method
      // defaults to GET, path to "/", times to 1.
      Json body = Json::parse(request.body);
      script(body.value("method", std::string("GET")), body.value("path", std::string("/")), std::move(reply),
             body.value("times", 1));
      json_reply(response, 200, {{"ok", true}});
    } catch (const std::exception& error) {
      json_reply(response, 400, {{"error", error.what()}});
    }
  } else if ((command == "requests" || command == "heartbeats") && request.method == "GET") {
    Json list = Json::array();
    // heartbeats lists only requests to the heartbeat path, using the same query-free match as
    // requests_to.
    const auto recorded_requests = command == "requests" ? requests() : requests_to(kHeartbeatPath);
    for (const auto& recorded : recorded_requests) {
      Json headers = Json::object();
      for (const auto& [name, value] : recorded.headers) headers[name] = value;
      // receivedAt comes from the wall clock; status is 0 for a request still being answered.
      list.push_back({{"method", recorded.method},
                      {"target", recorded.target},
                      {"headers", headers},
                      {"body", recorded.body},
                      {"remotePort", recorded.remote_port},
                      {"receivedAt", utc_text(recorded.wall_clock)},
                      {"status", recorded.status}});
    }
    json_reply(response, 200, list);
  } else if (command == "connections" && request.method == "GET") {
    // Counts distinct client ports, as connection_count does.
    json_reply(response, 200, {{"connections", connection_count()}});
  } else if (command == "reset" && request.method == "POST") {
    reset();
    json_reply(response, 200, {{"ok", true}});
  } else if (command == "release" && request.method == "POST") {
    release_stalls();
    json_reply(response, 200, {{"ok", true}});
  } else {
    json_reply(response, 404, {{"error", "no such control"}});
  }
  return true;
}

}  // namespace vyk::fake
