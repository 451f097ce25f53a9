/*
 * Talks to the web service: it builds each request with the shared cookie jar, agent and deadline,
 * starts it on the HTTP stack, and reads the outcome in callbacks on the delivery lane. Sign-in
 * runs as login, then fetch_me, then store_session. Every write or removal of session.json is
 * posted to one serial lane, so the file changes in the order the changes were made. Each
 * reply-driven change compares the jar's generation, captured when its request began, with the
 * current one under sign_out_mutex_, which lets a logout's clear win over replies still in flight.
 * The cached user sits behind its own reader-writer lock.
 */
#include "orvan/orvan_client.hpp"

#include <mutex>

#include "build_settings.hpp"
#include "json/record.hpp"
#include "log/logging.hpp"
#include "orvan/body_text.hpp"
#include "orvan/reply_text.hpp"
#include "orvan/status_text.hpp"
#include "platform/system_words.hpp"

namespace vyk::orvan {
namespace {

constexpr std::string_view kTarget = kClientLogTarget;

// How the restored user is named in the log: None, or Some("id").
std::string describe_restored_user(const std::optional<records::OrvanUser>& user) {
  if (!user) return "None";
  // Escapes quotes and backslashes, so an id a"b is logged as Some("a\"b").
  std::string out = "Some(\"";
  for (char c : user->id) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

// The reply body as text, or nullopt when it could not be read.
std::optional<std::string> body_text(const HttpResponse& response) {
  // Only a complete exchange is decoded; any other outcome gives nullopt, which login turns into
  // empty refusal text.
  if (response.outcome != HttpResponse::Outcome::complete) return std::nullopt;
  return decode_body_text(response.body, response.content_type);
}

// The message of a refused sign-in: the reply's string member "error" when
// the reply is an object that has one, else the whole reply text.
std::string refusal_message(const std::string& text) {
  // Text that is not JSON, or whose error member is missing or not a string, falls through to the
  // whole text: {"error":"bad password"} gives bad password, while {"error":3} gives the full
  // reply.
  auto value = json::from_json<json::Value>(text);
  if (value) {
    if (const json::Value* error = value->find("error"); error != nullptr && error->is_string()) {
      return error->as_string();
    }
  }
  return text;
}

std::string service_host() {
  // Falls back to the configured URL as written when it does not parse, so the message still names
  // something.
  auto parts = parse_http_url(build::service_url);
  return parts ? parts->host : std::string(build::service_url);
}

}  // namespace

std::string default_user_agent() {
  return "VYK-ZELT/" + std::string(build::version) + " (wxWidgets; " + std::string(platform::kSystemName) + ")";
}

std::string cookie_failure_text(const std::filesystem::path& data_folder) {
  return "login returned 200 but follow-up /api/auth/me returned 401 \u2014 the vyk_session cookie isn't being "
         "persisted between requests. Likely a VYK ZELT cookie-jar issue with the Secure flag on " +
         service_host() + ". Try clearing " + data_folder.string() + "/ and reinstalling.";
}

records::UserProfile to_user_profile(const records::OrvanUser& user) {
  records::UserProfile profile;
  profile.id = user.id;
  // Missing fields get placeholders (empty email, "(unnamed)", an em dash for the code), so the
  // page always has text to show.
  profile.email = user.email.value_or("");
  profile.display_name = user.display_name.value_or("(unnamed)");
  profile.affiliate_tier = user.affiliate_tier;
  profile.referral_code = user.affiliate_code.value_or("\u2014");
  profile.total_referrals = user.total_referrals;
  profile.total_affiliate_earnings_eur = user.total_earnings;
  return profile;
}

OrvanClient::OrvanClient(OrvanClientSettings settings, HttpStack& http)
    : base_url_(std::move(settings.base_url)),
      origin_(origin_of(std::string_view(base_url_))),
      user_agent_(std::move(settings.user_agent)),
      deadline_(settings.deadline),
      http_(http),
      sessions_(settings.data_folder),
      session_writes_(settings.session_lane ? std::move(settings.session_lane) : Lane(http.delivery_lane()),
                      "vyk_zelt_lib::orvan::http", "a task of the HTTP replies") {}

ClientResult<std::shared_ptr<OrvanClient>> OrvanClient::create(OrvanClientSettings settings) {
  HttpStack* http = settings.http;
  // Checked before construction because the client keeps a reference to the stack and cannot hold
  // a null one.
  if (http == nullptr) return ClientError::http("no HTTP stack to send on");
  // Built with new because the constructor is private; owning it through a shared_ptr from the
  // start lets later callbacks use shared_from_this.
  std::shared_ptr<OrvanClient> client(new OrvanClient(std::move(settings), *http));
  // Replayed before the client is returned, so no request can start before the jar holds the
  // stored cookies.
  client->replay_stored_session();
  return client;
}

void OrvanClient::replay_stored_session() {
  auto stored = sessions_.load();
  if (!stored) return;
  // A file of an earlier version names no origin; its session is taken as
  // stored for the base URL, and the next save names it.
  if (stored->origin && stored->origin != origin_) {
    log::info(kTarget, "the stored session belongs to {}, not to {}; starting signed out", *stored->origin,
              origin_.value_or(base_url_));
    return;
  }
  if (!stored->cookies.empty()) {
    // When the base URL does not parse, no cookie is replayed, but the stored user below is still
    // restored.
    if (auto base = parse_http_url(base_url_)) {
      for (const auto& cookie : replay_cookies(stored->cookies, CookieJar::kMaxCookies)) {
        jar_->add(host_only_cookie(base->host, cookie));
      }
      log::info(kTarget, "replayed persisted orvanhub session cookie");
    }
  }
  log::info(kTarget, "restored orvanhub session (user={})", describe_restored_user(stored->user));
  user_ = std::move(stored->user);
}

std::optional<records::OrvanUser> OrvanClient::current_user() const {
  // Returns a copy, so the caller holds no lock once it has the user.
  std::shared_lock lock(user_mutex_);
  return user_;
}

void OrvanClient::set_user(std::optional<records::OrvanUser> user) {
  std::unique_lock lock(user_mutex_);
  user_ = std::move(user);
}

bool OrvanClient::unless_signed_out(std::uint64_t generation, const std::function<void()>& change) {
  std::lock_guard lock(sign_out_mutex_);
  // The check and the change share one lock with logout's clear, so a clear cannot fall between
  // them.
  if (jar_->generation() != generation) return false;
  change();
  return true;
}

std::string OrvanClient::cookie_header_for() {
  auto base = parse_http_url(base_url_);
  if (!base) return {};
  std::string header = jar_->header_for(*base, static_cast<std::int64_t>(unix_now_secs()));
  // A header with any non-printable byte is dropped whole instead of being sent or stored in part.
  return is_visible_ascii(header) ? header : std::string();
}

void OrvanClient::store_session(records::PersistedSession session, std::uint64_t generation,
                                std::function<void()> then) {
  // Stamped with the current origin so a later replay can refuse it under another base URL.
  session.origin = origin_;
  session_writes_.post([self = shared_from_this(), session = std::move(session), generation, then = std::move(then)] {
    // A sign-out since the change was made has removed the file, or will
    // right after this task: nothing is put back.
    if (self->jar_->generation() == generation) {
      if (auto saved = self->sessions_.save(session); !saved) {
        log::warn(kTarget, "could not store the session in {}: {}", self->sessions_.file().string(),
                  saved.error().message());
      }
    }
    // Runs whether the save was skipped, failed or succeeded.
    if (then) then();
  });
}

HttpRequest OrvanClient::request(std::string method, std::string url) const {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.user_agent = user_agent_;
  request.deadline = deadline_;
  // The jar is shared, not copied, so the stack reads and stores cookies in it hop by hop.
  request.cookies = jar_;
  return request;
}

void OrvanClient::login(const std::string& email, const std::string& password,
                        Then<std::optional<records::OrvanUser>> then) {
  HttpRequest request = this->request("POST", url("/api/auth/login"));
  request.json_body = json::to_compact(records::LoginRequest{email, password});
  request.on_head = [](const HttpHead& head) { return !is_success(head.status); };  // a 2xx is not read
  // Taken before the request starts, so a sign-out at any point during login or the confirmation
  // that follows is noticed.
  const std::uint64_t generation = jar_->generation();
  start(std::move(request),
        [self = shared_from_this(), generation, then = std::move(then)](const HttpResponse& response) {
          if (!response.sent()) return then(ClientError::http(response.error));
          if (!is_success(response.status)) {
            // A 401 with {"error":"Invalid credentials"} becomes auth_failed quoting Invalid
            // credentials; an unreadable body gives empty text.
            return then(ClientError::auth_failed(quoted_reply(refusal_message(body_text(response).value_or("")))));
          }
          self->fetch_me([self, generation, then](ClientResult<std::optional<records::OrvanUser>> me) {
            if (!me) return then(me.error());
            // The login was accepted but the confirmation found nobody, which points to the
            // session cookie not coming back.
            if (!me.value())
              return then(ClientError::auth_failed(cookie_failure_text(self->sessions_.file().parent_path())));
            records::OrvanUser user = std::move(*me.value());
            // The cookie header is read before the generation check; a sign-out meanwhile means
            // store_session writes nothing.
            records::PersistedSession session{self->cookie_header_for(), user, unix_now_secs()};
            const bool kept = self->unless_signed_out(generation, [&] { self->set_user(user); });
            if (!kept) {
              log::info(kTarget, "login for user {} ended by a sign-out", user.id);
              // A sign-out during sign-in answers "signed out" (no user), not an error.
              return then(std::optional<records::OrvanUser>());
            }
            log::info(kTarget, "login succeeded for user {}", user.id);
            // The answer follows the stored session.
            self->store_session(std::move(session), generation, [then, user = std::move(user)]() mutable {
              then(std::optional<records::OrvanUser>(std::move(user)));
            });
          });
        });
}

void OrvanClient::fetch_me(Then<std::optional<records::OrvanUser>> then) {
  const std::uint64_t generation = jar_->generation();
  start(request("GET", url("/api/auth/me")),
        [self = shared_from_this(), generation, then = std::move(then)](const HttpResponse& response) {
          // A body that failed part-way is treated as a transport error, since it cannot be
          // parsed.
          if (!response.sent() || response.outcome == HttpResponse::Outcome::body_failed) {
            return then(ClientError::http(response.error));
          }
          const std::string body = decode_body_text(response.body, response.content_type);
          log::debug(kTarget, "/api/auth/me \u2192 {} body={}", status_text(response.status), quoted_reply(body));

          // Returns before the cookie is kept below, so a 401 never writes session.json.
          if (response.status == 401) {
            log::warn(kTarget, "/api/auth/me 401 (cookie didn't propagate?) body={}", quoted_reply(body));
            return then(std::optional<records::OrvanUser>());
          }

          // The default result: a 2xx whose reply names no user still means nobody is signed in.
          ClientResult<std::optional<records::OrvanUser>> outcome = std::optional<records::OrvanUser>();
          if (!is_success(response.status)) {
            outcome = ClientError::api_error(response.status, quoted_reply(body));
          } else if (auto reply = json::from_json<records::SessionResponse>(body); !reply) {
            outcome = ClientError::auth_failed("parse /api/auth/me response failed: " + reply.error().message() +
                                               " \u2014 body was: " + first_code_points(body, 300));
          } else {
            outcome = std::move(reply->user);
          }

          // Keep a cookie the service has just set, whatever the reply says.
          // It is stored without a user: it belongs to a sign-in that is not
          // confirmed yet, never to the user stored before. The answer
          // follows the file.
          std::string header = self->cookie_header_for();
          // No cookie to keep: answer at once, without touching the lane.
          if (header.empty()) return then(std::move(outcome));
          self->session_writes_.post(
              [self, header = std::move(header), generation, then, outcome = std::move(outcome)]() mutable {
                auto stored = self->sessions_.load();
                // Skips the write when the file already holds this exact cookie for this origin,
                // so repeated confirmations of an unchanged session do not rewrite it.
                if (stored && stored->cookies == header && stored->origin == self->origin_)
                  return then(std::move(outcome));
                self->store_session(records::PersistedSession{header, std::nullopt, unix_now_secs()}, generation,
                                    [then, outcome = std::move(outcome)]() mutable { then(std::move(outcome)); });
              });
        });
}

void OrvanClient::logout(std::function<void()> done) {
  // The service is told with the cookies the jar holds now; the jar itself
  // is emptied first, so that no reply still in flight can bring them back.
  HttpRequest request = this->request("DELETE", url("/api/auth/me"));
  // With no jar attached, neither this request nor its reply can touch the jar; the cookies go as
  // a plain header, and credentials keeps any redirect on the same origin.
  request.cookies = nullptr;
  request.credentials = true;
  if (std::string cookie = cookie_header_for(); !cookie.empty()) request.headers.emplace_back("Cookie", cookie);
  request.on_head = [](const HttpHead&) { return false; };  // the reply is not read
  {
    std::lock_guard lock(sign_out_mutex_);
    // Clearing and forgetting the user under the lock means any reply checking its generation
    // afterwards finds the jar cleared.
    jar_->clear();
    set_user(std::nullopt);
    // Posted under the lock: no save of an earlier sign-in can come after it.
    session_writes_.post([self = shared_from_this()] {
      if (auto removed = self->sessions_.remove(); !removed) {
        log::warn(kTarget, "could not remove the stored session {}: {}", self->sessions_.file().string(),
                  removed.error().message());
      }
    });
  }
  log::info(kTarget, "logged out");
  // Started only after the jar is cleared, with the cookie header taken earlier.
  start(std::move(request), [self = shared_from_this(), done = std::move(done)](const HttpResponse&) {
    // After the file's removal, which went first on the same lane.
    self->session_writes_.post([done] {
      if (done) done();
    });
  });
}

void OrvanClient::request_password_reset(std::string_view base_url, const std::string& email,
                                         std::function<void()> done) {
  // Uses the base URL passed in, not the client's own.
  HttpRequest request = this->request("POST", std::string(base_url) + "/api/auth/forgot-password");
  request.json_body = json::to_text(json::Value(json::Object{{"email", json::Value(email)}}));
  // The reply and every failure are ignored.
  start(std::move(request), [done = std::move(done)](const HttpResponse&) {
    if (done) done();
  });
}

void OrvanClient::fetch_leaderboard(Then<std::vector<records::AffiliateLeaderboardEntry>> then) {
  start(request("GET", url("/api/affiliates/leaderboard")), [then = std::move(then)](const HttpResponse& response) {
    auto reply = read_reply<records::AffiliateLeaderboardResponse>(response, ReplyDecoding::declared_charset);
    if (!reply) return then(reply.error());
    then(std::move(reply->leaderboard));
  });
}

}  // namespace vyk::orvan
