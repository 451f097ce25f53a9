// The account records exchanged with the web service and kept in
// session.json: the service's user, the /api/auth/me reply, the stored
// sign-in, the sign-in request body and the care checkout reply. Keys are the
// service's snake_case; C++ members use the same names.
//
// `PersistedSession::cookies` is the session cookie (a secret) and
// `LoginRequest::password` the user's password: nothing here logs them, and
// callers must not log these records' text either.
//
// Readers take the whole text (one JSON value, then only white space) and
// give the record or the reader's error text; writers cannot fail. All
// functions are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.hpp"

namespace vyk::records {

struct OrvanUser {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::string> affiliate_code;
  std::optional<std::string> affiliate_tier;
  std::uint32_t total_referrals = 0;
  double total_earnings = 0;
};

// The reply of /api/auth/me; no user means the reply names no account.
struct SessionResponse {
  std::optional<OrvanUser> user;
};

// The whole of session.json.
struct PersistedSession {
  std::string cookies;  // the Cookie header value for the base URL
  std::optional<OrvanUser> user;
  std::uint64_t created_at = 0;  // Unix seconds
  // The origin ("scheme://host:port") the cookies were stored for; none in
  // files of earlier versions.
  std::optional<std::string> origin;
};

// The body of the sign-in request.
struct LoginRequest {
  std::string email;
  std::string password;
};

// The care checkout reply.
struct Reply {
  std::optional<std::string> url;
  std::optional<std::string> error;
};

}  // namespace vyk::records

namespace vyk::json {

template <>
struct RecordTraits<records::OrvanUser> {
  using R = records::OrvanUser;
  static constexpr std::string_view name = "OrvanUser";
  static inline const auto fields =
      std::make_tuple(field("id", &R::id), field_or("email", &R::email), field_or("display_name", &R::display_name),
                      field_or("affiliate_code", &R::affiliate_code), field_or("affiliate_tier", &R::affiliate_tier),
                      field_or("total_referrals", &R::total_referrals), field_or("total_earnings", &R::total_earnings));
};

template <>
struct RecordTraits<records::SessionResponse> {
  using R = records::SessionResponse;
  static constexpr std::string_view name = "SessionResponse";
  static inline const auto fields = std::make_tuple(field("user", &R::user));
};

template <>
struct RecordTraits<records::PersistedSession> {
  using R = records::PersistedSession;
  static constexpr std::string_view name = "PersistedSession";
  static inline const auto fields = std::make_tuple(field("cookies", &R::cookies), field("user", &R::user),
                                                    field("created_at", &R::created_at), field("origin", &R::origin));
};

template <>
struct RecordTraits<records::LoginRequest> {
  using R = records::LoginRequest;
  static constexpr std::string_view name = "LoginRequest";
  static inline const auto fields = std::make_tuple(field("email", &R::email), field("password", &R::password));
};

template <>
struct RecordTraits<records::Reply> {
  using R = records::Reply;
  static constexpr std::string_view name = "Reply";
  static inline const auto fields = std::make_tuple(field("url", &R::url), field("error", &R::error));
};

}  // namespace vyk::json
