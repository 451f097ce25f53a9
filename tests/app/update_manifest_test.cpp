// The release manifest in both forms and the version comparison.
#include "app/update_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/platform_keys.hpp"

namespace vyk::app {
namespace {

// A manifest names its package either with top-level "url" and "signature" fields or under
// "platforms", keyed by platform; both forms must parse into the same fields.
TEST(UpdateManifest, TopLevelAndPerPlatformForms) {
  const auto top = parse_release_manifest(
      R"({"version":"0.11.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","url":"https://h/p","signature":"c2ln"})");
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top.value().url, "https://h/p");
  EXPECT_EQ(top.value().signature, "c2ln");

  // This system's package, never the other system's listed before it.
  const auto per_platform =
      parse_release_manifest(R"({"version":"0.11.0","platforms":{")" + std::string(testing::kOtherPlatformKey) +
                             R"(":{"url":"https://h/other","signature":"dw=="},")" + testing::kOwnPlatformKey +
                             R"(":{"url":"https://h/own","signature":"bA=="}}})");
  ASSERT_TRUE(per_platform.ok());
  EXPECT_EQ(per_platform.value().version, "0.11.0");
  EXPECT_EQ(per_platform.value().url, "https://h/own");
  EXPECT_EQ(per_platform.value().signature, "bA==");
}

// Each refusal carries its exact reason text, and the reason names this system's platform key when
// the package for it is missing or incomplete.
TEST(UpdateManifest, UnusableManifestsSayWhy) {
  const std::string own = testing::kOwnPlatformKey;
  // A top-level "version" with no "url" or "signature" counts as a package for this system that
  // lacks both fields, not as a missing package.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":"0.11.0","platforms":{")" + std::string(testing::kOtherPlatformKey) +
           R"(":{"url":"u","signature":"s"}}})",
       "the release manifest offers no package for " + own},
      {R"({"version":"0.11.0"})", "the release manifest's package for " + own + " has no \"url\" or \"signature\""},
      {R"({"url":"u","signature":"s"})", "the release manifest has no \"version\""},
      {R"([1])", "the release manifest is not a JSON object"},
  };
  for (const auto& [text, reason] : cases) {
    const auto parsed = parse_release_manifest(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message(), reason);
  }
  // Only the prefix is fixed, because the rest of the message is the JSON parser's own description
  // of the error.
  const auto broken = parse_release_manifest("{");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("the release manifest is not valid JSON: "));
}

// is_newer compares the offered version against the running "0.10.1" by semantic-version
// precedence.
TEST(UpdateManifest, VersionComparison) {
  struct Case {
    const char* offered;
    bool newer;
  };
  // Parts compare as numbers ("0.10.10" beats "0.10.1"), build metadata is ignored ("+build.5"
  // equals 0.10.1), and a pre-release ranks below its release ("0.10.1-rc.1" is older, while
  // "0.10.2-rc.1" is still newer).
  const Case cases[] = {
      {"0.10.2", true},       {"0.11.0", true},      {"1.0.0", true},         {"0.10.10", true},
      {"0.10.1", false},      {"0.10.0", false},     {"0.9.99", false},       {"0.10.1+build.5", false},
      {"0.10.1-rc.1", false}, {"0.10.2-rc.1", true}, {"0.10.1-alpha", false},
  };
  for (const auto& c : cases) {
    const auto newer = is_newer(c.offered, "0.10.1");
    ASSERT_TRUE(newer.ok()) << c.offered;
    EXPECT_EQ(newer.value(), c.newer) << c.offered;
  }
  // Pre-release precedence: numeric identifiers numerically, below alphanumeric ones.
  EXPECT_LT(*parse_version("1.0.0-alpha"), *parse_version("1.0.0-alpha.1"));
  EXPECT_LT(*parse_version("1.0.0-alpha.1"), *parse_version("1.0.0-alpha.beta"));
  EXPECT_LT(*parse_version("1.0.0-beta.2"), *parse_version("1.0.0-beta.11"));
  EXPECT_LT(*parse_version("1.0.0-rc.1"), *parse_version("1.0.0"));
  // Refused: fewer or more than three parts, a prefix, leading zeros in a part or in a numeric
  // pre-release identifier, empty pre-release or build suffixes, and a part too large for its
  // integer type.
  for (const char* bad : {"", "1.0", "v1.0.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-01", "1.0.0+",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
  // A version that does not parse fails the comparison with an error, instead of counting as older
  // or newer.
  const auto not_a_version = is_newer("latest", "0.10.1");
  ASSERT_FALSE(not_a_version.ok());
  EXPECT_EQ(not_a_version.error().message(), "the release manifest's version \"latest\" is not a version");
}

}  // namespace
}  // namespace vyk::app
