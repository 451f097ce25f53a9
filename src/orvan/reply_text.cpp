/*
 * Turns an HttpResponse into its body text. Anything short of a complete reply is an Http error.
 * Otherwise the body is decoded by the chosen rule, and a non-2xx status becomes an ApiError
 * quoting that decoded text.
 */
#include "orvan/reply_text.hpp"

#include "json/utf8.hpp"
#include "orvan/body_text.hpp"
#include "orvan/status_text.hpp"

namespace vyk::orvan {

ClientResult<std::string> reply_text(const HttpResponse& response, ReplyDecoding decoding) {
  if (response.outcome != HttpResponse::Outcome::complete) return ClientError::http(response.error);
  std::string text = decoding == ReplyDecoding::utf8 ? json::to_valid_utf8(response.body)
                                                     : decode_body_text(response.body, response.content_type);
  if (!is_success(response.status)) return ClientError::api_error(response.status, quoted_reply(text));
  return text;
}

}  // namespace vyk::orvan
