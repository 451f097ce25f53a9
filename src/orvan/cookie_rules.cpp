/*
 * Implements the jar's cookie rules: parse_set_cookie turns one Set-Cookie value into a
 * StoredCookie or refuses it, cookie_applies checks domain, path, Secure and expiry per request,
 * and cookie_header joins the cookies that apply. replay_cookies and host_only_cookie rebuild jar
 * entries from a stored Cookie header text.
 */
#include "orvan/cookie_rules.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <unordered_set>

#include "text/ascii_case.hpp"
#include "text/split.hpp"

namespace vyk::orvan {
namespace {

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    // Tab (0x09) counts as a control character here, unlike in is_visible_ascii.
    return byte < 0x20 || byte == 0x7F;
  });
}

// True for an IPv4 or IPv6 address, which only ever matches itself.
bool is_ip_address(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

bool domain_matches(const StoredCookie& cookie, std::string_view host) {
  std::string domain = text::ascii_lower(cookie.domain);
  if (host == domain) return true;
  if (!cookie.include_subdomains || host.size() <= domain.size()) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 section 5.1.4.
bool path_matches(std::string_view cookie_path, std::string_view request_path) {
  if (cookie_path.empty()) cookie_path = "/";
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // Example: cookie path /docs matches /docs/a but not /docsx; cookie path /docs/ matches /docs/a
  // through its trailing slash.
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

}  // namespace

std::optional<StoredCookie> parse_set_cookie(std::string_view header_value, const UrlParts& url, std::int64_t now) {
  std::size_t semicolon = header_value.find(';');
  // Only the text before the first semicolon is the name=value pair; a pair without = is refused.
  std::string_view pair = header_value.substr(0, semicolon);
  std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  StoredCookie cookie;
  cookie.name = std::string(text::trim(pair.substr(0, equals), text::Space::ascii));
  cookie.value = std::string(text::trim(pair.substr(equals + 1), text::Space::ascii));
  if (cookie.name.empty() || has_control(cookie.name) || has_control(cookie.value)) return std::nullopt;
  if (cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return std::nullopt;

  std::optional<std::int64_t> max_age;
  std::optional<std::int64_t> expires;
  std::string domain;
  std::string path;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : header_value.substr(semicolon + 1);
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view attribute = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::size_t eq = attribute.find('=');
    std::string key = text::ascii_lower(text::trim(attribute.substr(0, eq), text::Space::ascii));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : text::trim(attribute.substr(eq + 1), text::Space::ascii);
    if (key == "secure") {
      cookie.secure = true;
    } else if (key == "domain" && !value.empty()) {
      // A leading dot is dropped, so .example.com and example.com store alike; a later Domain
      // replaces an earlier one, and an empty one is ignored.
      domain = text::ascii_lower(value.starts_with('.') ? value.substr(1) : value);
    } else if (key == "path") {
      path = std::string(value);
    } else if (key == "max-age") {
      std::int64_t seconds = 0;
      auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // A value that is not wholly a decimal integer, such as 10s, leaves max_age unset.
      if (error == std::errc() && ptr == value.data() + value.size()) max_age = seconds;
      // An overflowing value is clamped: negative to -1, meaning expired, positive to half of
      // INT64_MAX, so now + max_age below stays in range.
      if (error == std::errc::result_out_of_range) max_age = value.starts_with('-') ? -1 : INT64_MAX / 2;
    } else if (key == "expires") {
      std::time_t at = curl_getdate(std::string(value).c_str(), nullptr);
      if (at != -1) expires = static_cast<std::int64_t>(at);
    }
  }

  if (domain.empty() || domain == url.host) {
    cookie.domain = url.host;
  } else if (url.host.ends_with("." + domain) && !is_ip_address(url.host)) {
    cookie.domain = domain;
  } else {
    return std::nullopt;
  }
  // Any accepted Domain, even one equal to the host, makes the cookie match subdomains too;
  // without one it stays host-only.
  if (!domain.empty()) cookie.include_subdomains = true;
  if (cookie.secure && url.scheme != "https" && !is_loopback_host(url.host)) return std::nullopt;

  if (path.empty() || !path.starts_with('/')) {
    // The default path: the request path up to its last "/".
    std::size_t slash = url.path.rfind('/');
    // Example: request path /a/b/c gives /a/b; /a or a path with no slash gives /.
    path = slash == std::string::npos || slash == 0 ? "/" : url.path.substr(0, slash);
  }
  cookie.path = std::move(path);

  if (max_age) {
    // Max-Age wins over Expires whatever their order. A zero or negative value becomes 1 (or now
    // when smaller), which for any now of 1 or more is nonzero and not after now, so store treats
    // it as expired.
    cookie.expires = *max_age <= 0 ? std::min<std::int64_t>(now, 1) : now + *max_age;
  } else if (expires) {
    cookie.expires = *expires <= 0 ? std::min<std::int64_t>(now, 1) : *expires;
  }
  return cookie;
}

bool is_loopback_host(std::string_view host) {
  std::string name = text::ascii_lower(host);
  if (name == "localhost" || name.ends_with(".localhost") || name == "::1" || name == "[::1]") return true;
  if (!name.starts_with("127.")) return false;
  int dots = 0;
  for (char c : name) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

bool cookie_applies(const StoredCookie& cookie, const UrlParts& url, std::int64_t now) {
  if (!domain_matches(cookie, url.host)) return false;
  if (!path_matches(cookie.path, url.path.empty() ? "/" : url.path)) return false;
  if (cookie.secure && url.scheme != "https" && !is_loopback_host(url.host)) return false;
  return cookie.expires == 0 || cookie.expires > now;
}

std::string cookie_header(const std::vector<StoredCookie>& cookies, const UrlParts& url, std::int64_t now) {
  std::string header;
  for (const auto& cookie : cookies) {
    if (!cookie_applies(cookie, url, now)) continue;
    if (!header.empty()) header += "; ";
    header += cookie.name;
    header += '=';
    header += cookie.value;
  }
  return header;
}

bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return c == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

std::vector<CookiePair> replay_cookies(std::string_view header_text, std::size_t max_cookies) {
  std::vector<CookiePair> cookies;
  std::size_t start = 0;
  // The <= lets the piece after the last semicolon be read; when the text is empty or ends in a
  // semicolon, that piece is empty and skipped.
  while (start <= header_text.size()) {
    std::size_t end = header_text.find(';', start);
    if (end == std::string_view::npos) end = header_text.size();
    std::string_view piece = text::trim(header_text.substr(start, end - start), text::Space::ascii);
    start = end + 1;
    std::size_t equals = piece.find('=');
    if (piece.empty() || equals == std::string_view::npos) continue;
    std::string_view name = text::trim(piece.substr(0, equals), text::Space::ascii);
    std::string_view value = text::trim(piece.substr(equals + 1), text::Space::ascii);
    if (name.empty() || name.starts_with('#') || has_control(name) || has_control(value)) continue;
    cookies.push_back({std::string(name), std::string(value)});
  }
  // From the back: each name's last value, up to the limit.
  std::vector<CookiePair> kept;
  std::unordered_set<std::string_view> seen;
  // Example: a=1; b=2; a=3 is scanned as a=3, b=2, then a=1 is skipped as seen, and the reversal
  // gives b=2; a=3; with max_cookies 1 only a=3 remains.
  for (auto cookie = cookies.rbegin(); cookie != cookies.rend() && kept.size() < max_cookies; ++cookie) {
    if (seen.insert(cookie->name).second) kept.push_back(*cookie);  // a copy: `seen` views the name
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

StoredCookie host_only_cookie(std::string_view host, const CookiePair& cookie) {
  return StoredCookie{std::string(host), false, "/", false, 0, cookie.name, cookie.value};
}

}  // namespace vyk::orvan
