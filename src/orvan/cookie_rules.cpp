#include "orvan/cookie_rules.hpp"
#include "text/ascii_case.hpp"
#include "text/split.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vyk::orvan {
namespace {

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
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
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

}  // namespace

std::optional<StoredCookie> parse_cookie_list_line(std::string_view line) {
  constexpr std::string_view kHttpOnly = "#HttpOnly_";
  if (line.starts_with(kHttpOnly)) line.remove_prefix(kHttpOnly.size());
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (int i = 0; i < 6; ++i) {
    std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return std::nullopt;
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));

  StoredCookie cookie;
  std::string_view domain = fields[0];
  if (domain.starts_with('.')) domain.remove_prefix(1);
  if (domain.empty()) return std::nullopt;
  cookie.domain = std::string(domain);
  cookie.include_subdomains = fields[1] == "TRUE";
  cookie.path = std::string(fields[2]);
  cookie.secure = fields[3] == "TRUE";
  auto [end, error] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), cookie.expires);
  if (error != std::errc() || end != fields[4].data() + fields[4].size()) return std::nullopt;
  cookie.name = std::string(fields[5]);
  cookie.value = std::string(fields[6]);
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

std::vector<CookiePair> replay_cookies(std::string_view header_text) {
  std::vector<CookiePair> cookies;
  std::size_t start = 0;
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
  return cookies;
}

std::string host_only_cookie_line(std::string_view host, const CookiePair& cookie) {
  std::string line(host);
  line += "\tFALSE\t/\tFALSE\t0\t";
  line += cookie.name;
  line += '\t';
  line += cookie.value;
  return line;
}

}  // namespace vyk::orvan
