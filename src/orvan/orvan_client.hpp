// The program's one client of the web service: the HTTP client with its
// cookie jar, the cached signed-in user and the sign-in stored in
// session.json, which construction replays into the jar.
//
// Start-up builds it once and shares it with every asynchronous command and
// the heartbeat. Thread-safe: the cached user has its own reader-writer lock
// (held only to copy or replace it), the jar has its own lock, and
// session.json writes are serialised.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "orvan/client_error.hpp"
#include "orvan/http_client.hpp"
#include "orvan/session_store.hpp"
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
};

// "VYK-ZELT/0.10.1 (wxWidgets; Linux)" (the system it runs on).
std::string default_user_agent();

class OrvanClient {
 public:
  // Builds the HTTP client, then replays session.json. Fails (Http) only when
  // the HTTP client cannot be built.
  static ClientResult<std::shared_ptr<OrvanClient>> create(OrvanClientSettings settings);

  const std::string& base_url() const { return base_url_; }
  HttpClient& http() { return *http_; }
  SessionStore& sessions() { return sessions_; }

  // A copy of the cached signed-in user.
  std::optional<records::OrvanUser> current_user() const;

  // The Cookie header the jar would send to the base URL, or empty text
  // (also when the base URL does not parse or the header is not printable
  // ASCII).
  std::string cookie_header_for();

  // Sends through the shared HTTP client.
  HttpResponse send(const HttpRequest& request) { return http_->send(request); }
  // base_url + path, joined as text.
  std::string url(std::string_view path) const { return base_url_ + std::string(path); }

  // Signs in: the sign-in request, then the confirmation (fetch_me); on
  // success caches the user and stores the session.
  ClientResult<records::OrvanUser> login(const std::string& email, const std::string& password);
  // GET /api/auth/me: the user the service names, none for nobody (401 or
  // no user in the reply).
  ClientResult<std::optional<records::OrvanUser>> fetch_me();
  // Tells the service, forgets the user and the jar's cookies, deletes
  // session.json. Never fails.
  void logout();
  // The affiliate leaderboard's entries, in the service's order.
  ClientResult<std::vector<records::AffiliateLeaderboardEntry>> fetch_leaderboard();

 private:
  OrvanClient(OrvanClientSettings settings, std::unique_ptr<HttpClient> http);
  void replay_stored_session();
  // Saves the session; a failure is logged (WARN) and the sign-in goes on.
  void store_session(const records::PersistedSession& session);
  void set_user(std::optional<records::OrvanUser> user);

  std::string base_url_;
  std::unique_ptr<HttpClient> http_;
  SessionStore sessions_;
  mutable std::shared_mutex user_mutex_;
  std::optional<records::OrvanUser> user_;
};

// The explanation given when the service accepted a sign-in but did not
// recognise the session right after it.
std::string cookie_failure_text(const std::filesystem::path& data_folder);

// `to_user_profile`: the page's view of the service's user.
records::UserProfile to_user_profile(const records::OrvanUser& user);

}  // namespace vyk::orvan
