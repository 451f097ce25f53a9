// The program's one client of the web service: requests on the HTTP stack
// with the program's cookie jar, the cached signed-in user and the sign-in
// stored in session.json, which construction replays into the jar.
//
// Start-up builds it once and shares it with every asynchronous command and
// the heartbeat. Calls to the service start their requests and return; the
// outcome reaches the callback on the HTTP stack's delivery lane.
//
// The stored session belongs to the origin (scheme, host, port) it was
// stored for: it is replayed only when the base URL has that origin, and
// otherwise the program starts signed out and says so at INFO.
//
// session.json is written and removed only on the delivery lane, in the
// order the changes were made, so neither a slow disk nor a caller's thread
// (the UI's, for a sign-out) waits on it. Sign-out wins over replies in
// flight: once it has cleared the jar, no reply to an earlier request puts a
// cookie, a user or a session file back.
//
// Thread-safe: the cached user has its own reader-writer lock (held only to
// copy or replace it), the jar has its own lock, and session.json changes
// are serialised with the sign-out.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "orvan/client_error.hpp"
#include "orvan/cookie_jar.hpp"
#include "orvan/http_stack.hpp"
#include "orvan/session_store.hpp"
#include "orvan/url_rules.hpp"
#include "records/account_records.hpp"
#include "records/page_records.hpp"
#include "records/referral_records.hpp"

namespace vyk::orvan {

inline constexpr std::string_view kClientLogTarget = "vyk_zelt_lib::orvan::client";

struct OrvanClientSettings {
  std::string base_url;  // used exactly as given
  std::filesystem::path data_folder;
  std::string user_agent;
  std::chrono::milliseconds deadline{30000};
  HttpStack* http = nullptr;  // the stack to send on (the runtime's); must be set
  // Where session.json is written and removed; the stack's delivery lane
  // when empty (the program). Tests hand a lane that can hold a write, as a
  // slow disk would.
  Lane session_lane;
};

// "VYK-ZELT/0.10.1 (wxWidgets; Linux)" (the system it runs on).
std::string default_user_agent();

// The outcome of an endpoint whose failures are the texts the page shows as
// they stand (not a ClientError).
template <class T>
using ThenText = std::function<void(vyk::Result<T>)>;

class OrvanClient : public std::enable_shared_from_this<OrvanClient> {
 public:
  template <class T>
  using Then = std::function<void(ClientResult<T>)>;

  // Replays session.json into a new jar. Fails (Http) only when the HTTP
  // stack cannot be set up.
  static ClientResult<std::shared_ptr<OrvanClient>> create(OrvanClientSettings settings);

  const std::string& base_url() const { return base_url_; }
  HttpStack& http() { return http_; }
  CookieJar& jar() { return *jar_; }
  SessionStore& sessions() { return sessions_; }

  // A copy of the cached signed-in user.
  std::optional<records::OrvanUser> current_user() const;

  // The Cookie header the jar would send to the base URL, or empty text
  // (also when the base URL does not parse or the header is not printable
  // ASCII).
  std::string cookie_header_for();

  // A request to `url` with the client's agent, deadline and jar.
  HttpRequest request(std::string method, std::string url) const;
  // Starts a request on the stack.
  void start(HttpRequest request, HttpDone done) { http_.start(std::move(request), std::move(done)); }
  // Sends a request and waits for its outcome (probes and tests).
  HttpResponse send(HttpRequest request) { return http_.send(std::move(request)); }
  // base_url + path, joined as text.
  std::string url(std::string_view path) const { return base_url_ + std::string(path); }

  // Signs in: the sign-in request, then the confirmation (fetch_me); on
  // success caches the user and stores the session. A sign-out meanwhile
  // wins: the answer is then "signed out" (an empty user).
  void login(const std::string& email, const std::string& password, Then<std::optional<records::OrvanUser>> then);
  // GET /api/auth/me: the user the service names, none for nobody (401 or
  // no user in the reply).
  void fetch_me(Then<std::optional<records::OrvanUser>> then);
  // Forgets the user and the jar's cookies at once and removes session.json
  // on the delivery lane, then tells the service; `done` runs once the file
  // is gone and the service has answered (or not). Never fails, never waits
  // on the disk.
  void logout(std::function<void()> done);
  // POST {base_url}/api/auth/forgot-password with the address; `done` runs
  // once the service has answered or could not be reached (the reply and
  // every failure are ignored).
  void request_password_reset(std::string_view base_url, const std::string& email, std::function<void()> done);
  // The affiliate leaderboard's entries, in the service's order.
  void fetch_leaderboard(Then<std::vector<records::AffiliateLeaderboardEntry>> then);

 private:
  OrvanClient(OrvanClientSettings settings, HttpStack& http);
  void replay_stored_session();
  // Saves the session on the session lane unless the jar was cleared since
  // `generation`, then runs `then` there; a failure is logged (WARN) and the
  // sign-in goes on.
  void store_session(records::PersistedSession session, std::uint64_t generation, std::function<void()> then);
  void set_user(std::optional<records::OrvanUser> user);
  // Runs `change` (a user or session.json change a reply brings) unless the
  // jar was cleared since `generation`; false when it was.
  bool unless_signed_out(std::uint64_t generation, const std::function<void()>& change);

  std::string base_url_;
  std::optional<std::string> origin_;  // of the base URL
  std::string user_agent_;
  std::chrono::milliseconds deadline_;
  HttpStack& http_;
  std::shared_ptr<CookieJar> jar_ = std::make_shared<CookieJar>();
  SessionStore sessions_;
  SerialLane session_writes_;  // every change of session.json, in order
  std::mutex sign_out_mutex_;  // a sign-out against changes from replies (never held over I/O)
  mutable std::shared_mutex user_mutex_;
  std::optional<records::OrvanUser> user_;
};

// The explanation given when the service accepted a sign-in but did not
// recognise the session right after it: the program's own cookie jar did
// not send back the cookie the sign-in set.
std::string cookie_failure_text(const std::filesystem::path& data_folder);

// `to_user_profile`: the page's view of the service's user.
records::UserProfile to_user_profile(const records::OrvanUser& user);

}  // namespace vyk::orvan
