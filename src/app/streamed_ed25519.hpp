// Ed25519 verification of a message that is read once, in pieces, so a
// package is checked from its file without holding it in memory. Built on
// libsodium's group and scalar operations only: the check [S]B = R + [k]A
// with k = SHA-512(R || A || message), S below the group order, and R and A
// canonical points of the prime-order subgroup. For a key in that subgroup
// (every key a key generator makes) its verdict is that of
// crypto_sign_verify_detached; a key with a small-order part, which
// libsodium's check lets through, is refused. Not thread-safe; one object
// per verification.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace vyk::app {

class StreamedEd25519 {
 public:
  StreamedEd25519(const std::array<std::uint8_t, 64>& signature, const std::array<std::uint8_t, 32>& key);

  // The message's next piece.
  void update(std::string_view piece);

  // Whether the signature holds for the pieces given so far; call once.
  bool verified();

 private:
  std::array<std::uint8_t, 64> signature_;
  std::array<std::uint8_t, 32> key_;
  crypto_hash_sha512_state hash_{};
};

}  // namespace vyk::app
