// The rules every request of the program follows before it is sent and when
// a reply redirects it: request URLs are absolute http or https (no scheme
// guessing), header values carry no control characters, a redirect never
// goes from https to http (whatever the case of the scheme), and a request
// carrying credentials is never redirected to another origin (scheme, host
// and port). Pure, thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvan/cookie_rules.hpp"
#include "util/result.hpp"

namespace vyk::orvan {

// The parts of an absolute http or https URL; nullopt when the text is not
// one (relative, another scheme, malformed).
std::optional<UrlParts> parse_http_url(std::string_view url);

// The origin of a URL as "scheme://host:port", the port always written
// (the scheme's default when the URL names none); nullopt when the text is
// not an absolute http or https URL.
std::string origin_of(const UrlParts& url);
std::optional<std::string> origin_of(std::string_view url);

// Success when a request to `url` may be sent, else why not.
Result<void> check_request_url(std::string_view url);

// True when the header value has a byte below 0x20 other than tab, or 0x7F.
bool header_value_is_unsafe(std::string_view value);

// The absolute URL a Location value leads to from `from_url` (relative
// references resolved against it); nullopt when it does not resolve to an
// http or https URL.
std::optional<std::string> resolve_location(std::string_view from_url, std::string_view location);

// Success when the redirect from `from_url` to the absolute `to_url` may be
// followed, else why it is refused: never from https to http, and with
// credentials never to another origin.
Result<void> check_redirect(std::string_view from_url, std::string_view to_url, bool credentials);

}  // namespace vyk::orvan
