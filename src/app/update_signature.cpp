/*
 * Reads minisign public keys and signature files and checks a package against them with libsodium.
 * Both readers base64-decode the whole file, split it into lines and decode the key or signature
 * line. In that line, two algorithm bytes come first, then an 8-byte key id, then the key or
 * signature. verify_read_package checks the key id and verifies the package bytes, hashed first
 * when the signature is prehashed. It then verifies the global signature over the signature plus
 * the trusted comment, and finally the signed version. verify_package and verify_package_file
 * differ only in how they feed the bytes.
 */
#include "app/update_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/streamed_ed25519.hpp"

namespace vyk::app {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
  // sodium_init returns 1 when the library is already initialised, so both 0 and 1 count as ready.
  // The result is computed once and a failure is thrown on every call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Four characters decode to at most three bytes, and the +3 leaves room for a trailing partial
  // group. For example, 8 characters get 9 bytes of room for at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so a newline or space makes decoding stop early. The end check then
  // refuses it: "QUJD\n" gives nullopt.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits a file into lines, each without its "\n" or "\r\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty input gives no lines, and a final "\n" adds no empty last line: "a\nb\n" gives "a"
  // and "b".
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Exactly N bytes are copied; each caller passes a piece cut from a decoded line whose length
  // was checked first.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  ensure_sodium();
  const auto file = decode_base64(base64_file);
  if (!file) return Error("the public key is not valid base64");
  const auto lines = split_lines(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return Error("the public key has no comment line");
  }
  const auto key = decode_base64(lines[1]);
  // 42 bytes = 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
  if (!key || key->size() != 42 || !key->starts_with("Ed")) {
    return Error("the public key line is not an Ed25519 minisign key");
  }
  PublicKey out;
  copy_bytes(out.key_id, std::string_view(*key).substr(2, 8));
  copy_bytes(out.key, std::string_view(*key).substr(10, 32));
  return out;
}

Result<PackageSignature> parse_signature(std::string_view base64_file) {
  ensure_sodium();
  const auto file = decode_base64(base64_file);
  if (!file) return Error("The signature could not be read: it is not valid base64");
  const auto lines = split_lines(*file);
  if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix)) {
    return Error("The signature could not be read: the untrusted comment is missing");
  }
  const auto signature = lines.size() > 1 ? decode_base64(lines[1]) : std::nullopt;
  // 74 bytes = 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!signature || signature->size() != 74) {
    return Error("The signature could not be read: the signature line is truncated or malformed");
  }
  PackageSignature out;
  // "ED" marks a signature over the package's hash, which verify_read_package computes; "Ed" marks
  // one over the raw bytes.
  if (signature->starts_with("ED")) {
    out.prehashed = true;
  } else if (!signature->starts_with("Ed")) {
    return Error("The signature could not be read: unsupported signature algorithm");
  }
  copy_bytes(out.key_id, std::string_view(*signature).substr(2, 8));
  copy_bytes(out.signature, std::string_view(*signature).substr(10, 64));
  if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix)) {
    return Error("The signature could not be read: the trusted comment is missing");
  }
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = lines.size() > 3 ? decode_base64(lines[3]) : std::nullopt;
  if (!global || global->size() != 64) {
    return Error("The signature could not be read: the trusted comment's signature is truncated or malformed");
  }
  copy_bytes(out.global_signature, *global);
  return out;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  while (!trusted_comment.empty()) {
    // Fields are split at each space or tab. Runs of separators give empty fields, which are
    // skipped because they do not start with "version:".
    const auto end = trusted_comment.find_first_of(" \t");
    const std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with(kField)) {
      // A second version field makes the result nullopt, as does an empty value. "timestamp:1
      // version:1.2.3" gives "1.2.3", while "version:1 version:2" gives nullopt.
      if (found) return std::nullopt;
      found.emplace(field.substr(kField.size()));
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

namespace {

// Hands the package's bytes, in order, to `consume`; false when they could
// not all be read.
using PackageReader = std::function<bool(const std::function<void(std::string_view)>& consume)>;

Result<void> verify_read_package(const PackageReader& read, std::string_view signature_base64, const PublicKey& key,
                                 std::string_view offered_version) {
  auto parsed = parse_signature(signature_base64);
  if (!parsed) return parsed.error();
  const PackageSignature& signature = *parsed;
  // The key id is compared before the package is read, so a signature by another key costs no
  // read.
  if (signature.key_id != key.key_id) return Error(kSignatureOtherKey);

  bool verified = false;
  if (signature.prehashed) {
    crypto_generichash_state state{};
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    // The hash is unkeyed and 64 bytes long, which is the digest this signature covers.
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    const bool read_all = read([&](std::string_view piece) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    });
    // The hash is finished only when every byte was read, so a partial read can never be verified.
    if (!read_all) return Error("the downloaded package could not be read back");
    crypto_generichash_final(&state, digest.data(), digest.size());
    verified =
        crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    StreamedEd25519 check(signature.signature, key.key);
    if (!read([&](std::string_view piece) { check.update(piece); })) {
      return Error("the downloaded package could not be read back");
    }
    verified = check.verified();
  }
  if (!verified) return Error(kSignatureFailed);

  // The global signature covers the 64 signature bytes followed by the trusted comment, which
  // binds the comment, and its version, to this signature.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0) {
    return Error(kSignatureFailed);
  }
  // A nullopt never equals the offered version, so a comment without exactly one non-empty version
  // field fails. The match is exact text: "v1.2.3" does not match "1.2.3".
  if (signed_version(signature.trusted_comment) != offered_version) return Error(kSignedVersionMismatch);
  return {};
}

}  // namespace

Result<void> verify_package(std::string_view package, std::string_view signature_base64, const PublicKey& key,
                            std::string_view offered_version) {
  // The whole in-memory package is handed on as one piece, and reading it cannot fail.
  const PackageReader whole = [package](const std::function<void(std::string_view)>& consume) {
    consume(package);
    return true;
  };
  return verify_read_package(whole, signature_base64, key, offered_version);
}

Result<void> verify_package_file(const std::filesystem::path& package, std::string_view signature_base64,
                                 const PublicKey& key, std::string_view offered_version) {
  // The path is captured by reference; the reader is used only during the verify_read_package call
  // below.
  const PackageReader from_file = [&package](const std::function<void(std::string_view)>& consume) {
    std::ifstream in(package, std::ios::binary);
    if (!in) return false;
    // The file is read in 256 KiB pieces, so the package is never held in memory whole.
    std::vector<char> buffer(std::size_t{256} * 1024);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = in.gcount();
      if (got > 0) consume(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    // The loop ends at the first short read. Only reaching end-of-file counts as a complete read;
    // any other stream failure gives false.
    return in.eof();
  };
  return verify_read_package(from_file, signature_base64, key, offered_version);
}

}  // namespace vyk::app
