// Verification of update packages against a minisign public key: the key id,
// the signature over the package (prehashed with BLAKE2b-512, "ED", or over
// the raw bytes, "Ed") and the global signature over the signature and its
// trusted comment. Pure functions over bytes; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vyk::app {

inline constexpr std::string_view kSignatureFailed = "The signature verification failed";
inline constexpr std::string_view kSignatureOtherKey =
    "The signature was created with a different key than the one provided";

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
std::variant<PublicKey, std::string> parse_public_key(std::string_view base64_file);

// Reads a signature given as the base64 of a minisign signature file. The
// reason as text when it cannot.
std::variant<PackageSignature, std::string> parse_signature(std::string_view base64_file);

// Verifies `package` with `signature_base64` (as the release manifest
// carries it) against `key`. nullopt when it verifies, else the failure text.
std::optional<std::string> verify_package(std::string_view package, std::string_view signature_base64,
                                          const PublicKey& key);

}  // namespace vyk::app
