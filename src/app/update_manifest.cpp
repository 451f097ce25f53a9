/*
 * Parses semantic versions and the release manifest. parse_version checks and drops the build
 * part, splits off the pre-release identifiers, then reads exactly three numeric core parts.
 * Version orders by the core numbers, then by pre-release identifiers through compare_identifier.
 * parse_release_manifest takes "version" from the top level and "url" and "signature" from this
 * platform's entry under a non-null "platforms", or otherwise from the top level. is_newer parses
 * both strings and compares them.
 */
#include "app/update_manifest.hpp"

#include <algorithm>
#include <charconv>

#include "json/record.hpp"

namespace vyk::app {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero unless it is "0", no overflow.
std::optional<std::uint64_t> read_number(std::string_view text) {
  // "0" is accepted, while "00" and "01" are refused.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept: "1..2" gives "1", "", "2", and "" gives one empty part. Callers therefore
// reject empty parts through their own checks.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Numeric identifiers were parsed without leading zeros, so the longer one is larger. For
    // example, "10" > "9" without converting either.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before an alphanumeric one, so "1" < "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Otherwise the byte-wise ASCII order applies, so "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  // A member that is present but not a string counts as absent.
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Identifiers are compared pairwise. When one list is a prefix of the other, the shorter list
  // comes first: 1.0.0-alpha < 1.0.0-alpha.1.
  for (std::size_t i = 0; i < pre_release.size() && i < other.pre_release.size(); ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<Version> parse_version(std::string_view text) {
  // '+' is split off before '-' is looked for, so a dash inside build metadata, as in
  // "1.0.0+build-5", does not start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // A numeric pre-release identifier may not have a leading zero: "1.0.0-01" is refused, while
      // "1.0.0-0a" passes as alphanumeric.
      if (!is_identifier(part) || (is_digits(part) && !read_number(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = read_number(core[0]), minor = read_number(core[1]), patch = read_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Result<ReleaseOffer> parse_release_manifest(std::string_view text, std::string_view platform) {
  auto parsed = json::parse(text);
  if (!parsed) return Error("the release manifest is not valid JSON: " + parsed.error().message());
  const json::Value& manifest = *parsed;
  if (!manifest.is_object()) return Error("the release manifest is not a JSON object");
  const std::string* version = string_member(manifest, "version");
  if (version == nullptr) return Error("the release manifest has no \"version\"");

  const json::Value* package = &manifest;
  // "platforms": null counts as absent, so the top-level url and signature are used. A present
  // "platforms" without this key is an error, not a fallback.
  if (const json::Value* platforms = manifest.find("platforms"); platforms != nullptr && !platforms->is_null()) {
    package = platforms->find(platform);
    if (package == nullptr || !package->is_object()) {
      return Error("the release manifest offers no package for " + std::string(platform));
    }
  }
  const std::string* url = string_member(*package, "url");
  const std::string* signature = string_member(*package, "signature");
  if (url == nullptr || signature == nullptr) {
    return Error("the release manifest's package for " + std::string(platform) + " has no \"url\" or \"signature\"");
  }
  return ReleaseOffer{*version, *url, *signature};
}

Result<bool> is_newer(std::string_view offered, std::string_view running) {
  const auto offered_version = parse_version(offered);
  if (!offered_version)
    return Error("the release manifest's version \"" + std::string(offered) + "\" is not a version");
  const auto running_version = parse_version(running);
  if (!running_version) return Error("the running version \"" + std::string(running) + "\" is not a version");
  // Build metadata is not compared, so "1.2.3+b" is not newer than "1.2.3".
  return *offered_version > *running_version;
}

}  // namespace vyk::app
