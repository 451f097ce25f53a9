/*
 * Applies the program's URL rules with libcurl's URL API. Each function parses text into a CURLU
 * handle owned by UrlHandle, reads parts back with url_part, and rejects any lower-cased scheme
 * other than http or https. parse_http_url fills the UrlParts that origin_of formats and
 * check_redirect compares. check_request_url parses again only to report curl's own reason, and
 * resolve_location lets curl resolve a Location against the current URL.
 */
#include "orvan/url_rules.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "text/ascii_case.hpp"

namespace vyk::orvan {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// A part curl cannot give becomes an empty string, the same as an empty part. The curl-allocated
// text is copied, then freed here.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

bool is_http_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https";
}

UrlParts parts_of(CURLU* url) {
  UrlParts parts;
  parts.scheme = text::ascii_lower(url_part(url, CURLUPART_SCHEME));
  parts.host = text::ascii_lower(url_part(url, CURLUPART_HOST));
  // Curl gives an IPv6 host in brackets. They are stripped so UrlParts holds the bare address,
  // e.g. "[::1]" becomes "::1", and origin_of puts them back.
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  parts.path = url_part(url, CURLUPART_PATH);
  char* port = nullptr;
  // CURLU_DEFAULT_PORT makes curl report the scheme's default when the URL names none, e.g. 443
  // for an https URL without a port, so an explicit default port and an omitted one give the same
  // origin.
  if (curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port != nullptr) {
    parts.port = static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10));
    curl_free(port);
  }
  // GCC 12 at -O3 sees an overlap in the inlined std::string assignment
  // that cannot happen (a false -Wrestrict, GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (parts.path.empty()) parts.path = "/";
#pragma GCC diagnostic pop
  return parts;
}

}  // namespace

std::optional<UrlParts> parse_http_url(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts = parts_of(url.get());
  if (!is_http_scheme(parts.scheme)) return std::nullopt;
  return parts;
}

std::string origin_of(const UrlParts& url) {
  const bool bracketed = url.host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}", url.scheme, bracketed ? "[" : "", url.host, bracketed ? "]" : "", url.port);
}

std::optional<std::string> origin_of(std::string_view url) {
  auto parts = parse_http_url(url);
  if (!parts) return std::nullopt;
  return origin_of(*parts);
}

Result<void> check_request_url(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return Error("out of memory");
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0);
  if (code != CURLUE_OK) return Error(fmt::format("invalid URL \"{}\": {}", text, curl_url_strerror(code)));
  if (!is_http_scheme(text::ascii_lower(url_part(url.get(), CURLUPART_SCHEME)))) {
    return Error(fmt::format("invalid URL \"{}\": only http and https are allowed", text));
  }
  return {};
}

bool header_value_is_unsafe(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    // Tab is the only control byte allowed through. CR and LF are caught here, so a value cannot
    // add a header line of its own.
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

std::optional<std::string> resolve_location(std::string_view from_url, std::string_view location) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(from_url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // Set on a handle that holds the current URL, a relative reference
  // resolves against it.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) return std::nullopt;
  // The resolved target is checked as well, since a Location can name another scheme even when the
  // starting URL is http.
  if (!is_http_scheme(text::ascii_lower(url_part(url.get(), CURLUPART_SCHEME)))) return std::nullopt;
  return url_part(url.get(), CURLUPART_URL);
}

Result<void> check_redirect(std::string_view from_url, std::string_view to_url, bool credentials) {
  auto from = parse_http_url(from_url);
  auto to = parse_http_url(to_url);
  if (!from || !to) return Error("refused a redirect to an address that is not http or https");
  // Both schemes were lower-cased by parse_http_url, so "HTTPS" counts as https here.
  if (from->scheme == "https" && to->scheme != "https") return Error("refused a redirect from https to http");
  if (credentials && origin_of(*from) != origin_of(*to)) return Error("refused a redirect to another origin");
  return {};
}

}  // namespace vyk::orvan
