// The text of a finished reply to a call whose answer is parsed on a 2xx and
// is an error otherwise, and that answer read. Pure, thread-safe.
#pragma once

#include <string>
#include <utility>

#include "json/record.hpp"
#include "orvan/client_error.hpp"
#include "orvan/http_exchange.hpp"

namespace vyk::orvan {

// How the body becomes text: as UTF-8 whatever the reply declares, or by the
// character set it declares (UTF-8 when none). Invalid sequences become
// U+FFFD either way.
enum class ReplyDecoding { utf8, declared_charset };

// The body as text when the whole reply arrived with a 2xx status. A body
// that could not be read is an Http error whatever the status; any other
// status is an ApiError quoting the body's text (possibly empty).
ClientResult<std::string> reply_text(const HttpResponse& response, ReplyDecoding decoding);

// The reply's text read as a T (a record, or any JSON value): the failures
// of reply_text, or a ParseError when the text is not a T.
template <class T>
ClientResult<T> read_reply(const HttpResponse& response, ReplyDecoding decoding) {
  auto text = reply_text(response, decoding);
  if (!text) return text.error();
  auto read = json::from_json<T>(*text);
  if (!read) return ClientError::parse_error(read.error().message());
  return std::move(*read);
}

}  // namespace vyk::orvan
