#include "orvan/orvan_client.hpp"

#include <mutex>

#include "build_settings.hpp"
#include "json/record.hpp"
#include "log/escaped.hpp"
#include "log/logging.hpp"
#include "orvan/body_text.hpp"
#include "orvan/status_text.hpp"
#include "platform/system_words.hpp"

namespace vyk::orvan {
namespace {

constexpr std::string_view kTarget = kClientLogTarget;

// How the restored user is named in the log: None, or Some("id").
std::string describe_restored_user(const std::optional<records::OrvanUser>& user) {
  if (!user) return "None";
  std::string out = "Some(\"";
  for (char c : user->id) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

// The reply body as text, or nullopt when it could not be read.
std::optional<std::string> body_text(const HttpResponse& response) {
  if (response.outcome != HttpResponse::Outcome::complete) return std::nullopt;
  return decode_body_text(response.body, response.content_type);
}

// The message of a refused sign-in: the reply's string member "error" when
// the reply is an object that has one, else the whole reply text.
std::string refusal_message(const std::string& text) {
  auto value = json::from_json<json::Value>(text);
  if (value) {
    if (const json::Value* error = value.value->find("error"); error != nullptr && error->is_string()) {
      return error->as_string();
    }
  }
  return text;
}

std::string service_host() {
  auto parts = parse_http_url(build::service_url);
  return parts ? parts->host : std::string(build::service_url);
}

}  // namespace

std::string default_user_agent() {
  return "VYK-ZELT/" + std::string(build::version) + " (wxWidgets; " + std::string(platform::kSystemName) + ")";
}

std::string cookie_failure_text(const std::filesystem::path& data_folder) {
  return "login returned 200 but follow-up /api/auth/me returned 401 \u2014 the vyk_session cookie isn't being "
         "persisted between requests. Likely a libcurl cookie-engine issue with the Secure flag on " +
         service_host() + ". Try clearing " + data_folder.string() + "/ and reinstalling.";
}

records::UserProfile to_user_profile(const records::OrvanUser& user) {
  records::UserProfile profile;
  profile.id = user.id;
  profile.email = user.email.value_or("");
  profile.display_name = user.display_name.value_or("(unnamed)");
  profile.affiliate_tier = user.affiliate_tier;
  profile.referral_code = user.affiliate_code.value_or("\u2014");
  profile.total_referrals = user.total_referrals;
  profile.total_affiliate_earnings_eur = user.total_earnings;
  return profile;
}

OrvanClient::OrvanClient(OrvanClientSettings settings, std::unique_ptr<HttpClient> http)
    : base_url_(std::move(settings.base_url)), http_(std::move(http)), sessions_(settings.data_folder) {}

ClientResult<std::shared_ptr<OrvanClient>> OrvanClient::create(OrvanClientSettings settings) {
  HttpClientOptions options;
  options.user_agent = settings.user_agent;
  options.deadline = settings.deadline;
  std::string error;
  auto http = HttpClient::create(std::move(options), error);
  if (!http) return ClientError::http(error);
  std::shared_ptr<OrvanClient> client(new OrvanClient(std::move(settings), std::move(http)));
  client->replay_stored_session();
  return client;
}

void OrvanClient::replay_stored_session() {
  auto stored = sessions_.load();
  if (!stored) return;
  if (!stored->cookies.empty()) {
    if (auto base = parse_http_url(base_url_)) {
      for (const auto& cookie : replay_cookies(stored->cookies)) {
        http_->add_cookie_line(host_only_cookie_line(base->host, cookie));
      }
      log::info(kTarget, "replayed persisted orvanhub session cookie");
    }
  }
  log::info(kTarget, "restored orvanhub session (user={})", log::escaped(describe_restored_user(stored->user)));
  user_ = std::move(stored->user);
}

std::optional<records::OrvanUser> OrvanClient::current_user() const {
  std::shared_lock lock(user_mutex_);
  return user_;
}

void OrvanClient::set_user(std::optional<records::OrvanUser> user) {
  std::unique_lock lock(user_mutex_);
  user_ = std::move(user);
}

std::string OrvanClient::cookie_header_for() {
  auto base = parse_http_url(base_url_);
  if (!base) return {};
  std::string header = cookie_header(http_->cookies(), *base, static_cast<std::int64_t>(unix_now_secs()));
  return is_visible_ascii(header) ? header : std::string();
}

void OrvanClient::store_session(const records::PersistedSession& session) {
  if (auto saved = sessions_.save(session); !saved) {
    log::warn(kTarget, "could not store the session in {}: {}", sessions_.file().string(), saved.error());
  }
}

ClientResult<records::OrvanUser> OrvanClient::login(const std::string& email, const std::string& password) {
  HttpRequest request;
  request.method = "POST";
  request.url = url("/api/auth/login");
  request.json_body = json::to_compact(records::LoginRequest{email, password});
  request.on_head = [](std::uint16_t status) { return !is_success(status); };  // a 2xx is not read
  HttpResponse response = send(request);
  if (!response.sent()) return ClientError::http(response.error);
  if (!is_success(response.status)) {
    return ClientError::auth_failed(quoted_reply(refusal_message(body_text(response).value_or(""))));
  }

  auto me = fetch_me();
  if (!me) return me.error();
  if (!me.value()) return ClientError::auth_failed(cookie_failure_text(sessions_.file().parent_path()));
  records::OrvanUser user = std::move(*me.value());

  set_user(user);
  records::PersistedSession session{cookie_header_for(), user, unix_now_secs()};
  store_session(session);
  log::info(kTarget, "login succeeded for user {}", log::escaped(user.id));
  return user;
}

ClientResult<std::optional<records::OrvanUser>> OrvanClient::fetch_me() {
  HttpRequest request;
  request.url = url("/api/auth/me");
  HttpResponse response = send(request);
  if (!response.sent() || response.outcome == HttpResponse::Outcome::body_failed) {
    return ClientError::http(response.error);
  }
  const std::string body = decode_body_text(response.body, response.content_type);
  log::debug(kTarget, "/api/auth/me \u2192 {} body={}", status_text(response.status), log::escaped(quoted_reply(body)));

  if (response.status == 401) {
    log::warn(kTarget, "/api/auth/me 401 (cookie didn't propagate?) body={}", log::escaped(quoted_reply(body)));
    return std::optional<records::OrvanUser>();
  }

  // Keep a cookie the service has just set, before looking at the reply
  // further. It is stored without a user: it belongs to a sign-in that is
  // not confirmed yet, never to the user stored before.
  if (std::string header = cookie_header_for(); !header.empty()) {
    auto stored = sessions_.load();
    if (!stored || stored->cookies != header) {
      store_session(records::PersistedSession{header, std::nullopt, unix_now_secs()});
    }
  }

  if (!is_success(response.status)) return ClientError::api_error(response.status, quoted_reply(body));
  auto reply = json::from_json<records::SessionResponse>(body);
  if (!reply) {
    return ClientError::auth_failed("parse /api/auth/me response failed: " + reply.error +
                                    " \u2014 body was: " + first_code_points(body, 300));
  }
  return std::move(reply.value->user);
}

void OrvanClient::logout() {
  HttpRequest request;
  request.method = "DELETE";
  request.url = url("/api/auth/me");
  request.on_head = [](std::uint16_t) { return false; };  // the reply is not read
  (void)send(request);
  // Whatever the service answered, this rig no longer acts as the user.
  http_->clear_cookies();
  set_user(std::nullopt);
  if (auto removed = sessions_.remove(); !removed) {
    log::warn(kTarget, "could not remove the stored session {}: {}", sessions_.file().string(), removed.error());
  }
  log::info(kTarget, "logged out");
}

ClientResult<std::vector<records::AffiliateLeaderboardEntry>> OrvanClient::fetch_leaderboard() {
  HttpRequest request;
  request.url = url("/api/affiliates/leaderboard");
  HttpResponse response = send(request);
  auto text = body_text(response);
  if (!text) return ClientError::http(response.error);
  if (!is_success(response.status)) return ClientError::api_error(response.status, quoted_reply(*text));
  auto reply = json::from_json<records::AffiliateLeaderboardResponse>(*text);
  if (!reply) return ClientError::parse_error(reply.error);
  return std::move(reply.value->leaderboard);
}

}  // namespace vyk::orvan
