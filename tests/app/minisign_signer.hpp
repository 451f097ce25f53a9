// Makes signed update fixtures in the minisign formats with libsodium: a
// fresh Ed25519 key pair, and signatures of given bytes in both forms,
// returned as the release manifest carries them (base64 of the signature
// file).
#pragma once

#include <sodium.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vyk::testing {

// The whole file in one read (the installs compare whole executables of tens
// of MiB; a stream copy of those takes seconds in the sanitised build); empty
// when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!in || error) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

class MinisignSigner {
 public:
  MinisignSigner() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The public key as the updater takes it: base64 of the whole .pub file.
  std::string public_key() const {
    const std::string key_line = "Ed" + bytes(key_id_) + bytes(public_key_);
    return to_base64("untrusted comment: minisign public key " + key_id_hex() + "\n" + to_base64(key_line) + "\n");
  }

  // Signs `bytes` (prehashed unless `legacy`) with `trusted_comment`; gives
  // the base64 of the signature file.
  std::string sign(const std::string& message, bool legacy = false,
                   const std::string& trusted_comment = "version:0.11.0") const {
    std::string signed_bytes = message;
    if (!legacy) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), nullptr, 0);
      signed_bytes = bytes(hash);
    }
    const std::string signature = detached(signed_bytes);
    const std::string global = detached(signature + trusted_comment);
    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             to_base64((legacy ? "Ed" : "ED") + bytes(key_id_) + signature) + "\n" +
                             "trusted comment: " + trusted_comment + "\n" + to_base64(global) + "\n";
    return to_base64(file);
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& array) {
    return std::string(reinterpret_cast<const char*>(array.data()), array.size());
  }

  std::string detached(const std::string& message) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key_.data());
    return bytes(signature);
  }

  // minisign prints the key id as a little-endian number in hexadecimal.
  std::string key_id_hex() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) {
      hex += kDigits[*it >> 4];
      hex += kDigits[*it & 0x0F];
    }
    return hex;
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace vyk::testing
