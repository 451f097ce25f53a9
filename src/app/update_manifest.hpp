// The release manifest that the update endpoint serves, and the version
// comparison: a JSON object with "version", optional "notes" and "pub_date",
// and the package's "url" and "signature", either at its top level or per
// platform under "platforms". Pure functions; thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_words.hpp"
#include "util/result.hpp"

namespace vyk::app {

// The key of this build's package under "platforms".
inline constexpr std::string_view kUpdatePlatform = platform::kUpdatePlatformKey;

// A semantic version: major.minor.patch, optional "-pre.release" and
// "+build" (ignored when comparing).
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

std::optional<Version> parse_version(std::string_view text);

struct ReleaseOffer {
  std::string version;    // as the manifest writes it
  std::string url;        // the package's download address
  std::string signature;  // base64 of the package's minisign signature file
};

// Reads the manifest and picks this platform's package. The reason as text
// when the manifest is unreadable or offers nothing for this platform.
Result<ReleaseOffer> parse_release_manifest(std::string_view text, std::string_view platform = kUpdatePlatform);

// Whether `offered` is newer than `running`; the reason when the offered
// version does not read as a version.
Result<bool> is_newer(std::string_view offered, std::string_view running);

}  // namespace vyk::app
