/*
 * Entry points that read and write the account records through the shared JSON record code. Each
 * is a single call into it, so a record's keys and optional fields come only from its
 * RecordTraits.
 */
#include "records/account_records.hpp"

namespace vyk::records {

json::ReadResult<OrvanUser> deserialize_orvan_user(std::string_view text) {
  return json::from_json<OrvanUser>(text);
}

json::ReadResult<std::optional<OrvanUser>> deserialize_optional_orvan_user(std::string_view text) {
  return json::from_json<std::optional<OrvanUser>>(text);
}

json::ReadResult<SessionResponse> deserialize_session_response(std::string_view text) {
  return json::from_json<SessionResponse>(text);
}

json::ReadResult<PersistedSession> deserialize_persisted_session(std::string_view text) {
  return json::from_json<PersistedSession>(text);
}

json::ReadResult<Reply> deserialize_checkout_reply(std::string_view bytes) {
  return json::from_json<Reply>(bytes);
}

std::string serialize_orvan_user(const OrvanUser& user) {
  return json::to_pretty(user);
}

// The stored session is written as pretty text, while the request body below is compact.
std::string serialize_persisted_session(const PersistedSession& session) {
  return json::to_pretty(session);
}

std::string serialize_login_request(const LoginRequest& request) {
  return json::to_compact(request);
}

}  // namespace vyk::records
