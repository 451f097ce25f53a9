// The cookie rules of the program's jar (RFC 6265): reading a Set-Cookie
// header, choosing the cookies that a URL gets (host, path, Secure, expiry),
// and turning the Cookie header text kept in session.json back into cookies.
// Pure, thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::orvan {

// One cookie of the jar.
struct StoredCookie {
  std::string domain;  // without a leading dot
  bool include_subdomains = false;
  std::string path;
  bool secure = false;
  std::int64_t expires = 0;  // Unix seconds; 0 for a session cookie
  std::string name;
  std::string value;
};

// The parts of an absolute URL that cookie matching needs.
struct UrlParts {
  std::string scheme;      // lower case
  std::string host;        // lower case, without brackets
  std::string path;        // "/" when the URL has none
  std::uint16_t port = 0;  // the scheme's default when the URL names none
};

// The longest name and value a cookie may have together.
inline constexpr std::size_t kMaxCookieBytes = 4096;

// The cookie a Set-Cookie header value sets for a reply from `url` at Unix
// time `now`; nullopt when it is refused (no name, control characters, over
// kMaxCookieBytes, a Domain the host does not belong to, Secure from an
// insecure origin). A cookie whose expiry has passed (Max-Age 0, a past
// Expires) comes back with `expires` at or before `now`: it removes its
// namesake.
std::optional<StoredCookie> parse_set_cookie(std::string_view header_value, const UrlParts& url, std::int64_t now);

// True for the hosts that count as a secure context over plain http, as
// libcurl treats them: localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// Whether a cookie goes with a request to `url` at Unix time `now`.
bool cookie_applies(const StoredCookie& cookie, const UrlParts& url, std::int64_t now);

// The Cookie header for `url`: every applying cookie, in the listing's
// order, as "name=value" joined by "; ". Empty when none applies.
std::string cookie_header(const std::vector<StoredCookie>& cookies, const UrlParts& url, std::int64_t now);

// True when every byte is a tab or lies in 0x20 to 0x7E.
bool is_visible_ascii(std::string_view text);

struct CookiePair {
  std::string name;
  std::string value;
  bool operator==(const CookiePair&) const = default;
};

// The cookies of a stored Cookie header text: split at ";", each piece
// trimmed and split at its first "="; pieces that are empty, have no "=",
// an empty name, a name starting with "#", or a control character are
// skipped. A name that repeats keeps its last value; of more than
// `max_cookies` names, the last ones are kept. Linear in the text's length.
std::vector<CookiePair> replay_cookies(std::string_view header_text, std::size_t max_cookies = SIZE_MAX);

// The cookie for `host` only, with path "/", not Secure and without expiry.
StoredCookie host_only_cookie(std::string_view host, const CookiePair& cookie);

}  // namespace vyk::orvan
