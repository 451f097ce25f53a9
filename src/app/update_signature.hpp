// Verification of update packages against a minisign public key: the key id,
// the signature over the package (prehashed with BLAKE2b-512, "ED", or over
// the raw bytes, "Ed") and the global signature over the signature and its
// trusted comment. Pure functions over bytes or a file read once in pieces
// (the memory taken does not grow with the package); thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vyk::app {

inline constexpr std::string_view kSignatureFailed = "The signature verification failed";
inline constexpr std::string_view kSignatureOtherKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kSignedVersionMismatch = "The signed version does not match the offered version";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct PackageSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the package
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads a public key given as the base64 of a minisign public-key file (its
// comment line and its key line). The reason as text when it cannot.
Result<PublicKey> parse_public_key(std::string_view base64_file);

// Reads a signature given as the base64 of a minisign signature file. The
// reason as text when it cannot.
Result<PackageSignature> parse_signature(std::string_view base64_file);

// The version a trusted comment carries: its field "version:{version}"
// (fields are separated by tabs or spaces, as in
// "timestamp:1765000000\tfile:vyk-zelt\tversion:0.11.0"); nullopt without
// one, or with two.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Verifies `package` with `signature_base64` (as the release manifest
// carries it) against `key`, and that the signed trusted comment carries
// exactly `offered_version`, so an old signed package cannot be offered
// under a new version. The failure text when it does not verify.
Result<void> verify_package(std::string_view package, std::string_view signature_base64, const PublicKey& key,
                            std::string_view offered_version);

// The same for the package in the file `package`.
Result<void> verify_package_file(const std::filesystem::path& package, std::string_view signature_base64,
                                 const PublicKey& key, std::string_view offered_version);

}  // namespace vyk::app
