/*
 * Checks an Ed25519 signature over a message streamed in pieces. The constructor starts SHA-512
 * over R (the signature's first 32 bytes) and the key. update appends each piece. verified
 * finishes the hash, rejects an S not below the group order or a non-canonical R or key, then
 * tests [S]B = R + [k]A.
 */
#include "app/streamed_ed25519.hpp"

#include <algorithm>

namespace vyk::app {

StreamedEd25519::StreamedEd25519(const std::array<std::uint8_t, 64>& signature, const std::array<std::uint8_t, 32>& key)
    : signature_(signature), key_(key) {
  crypto_hash_sha512_init(&hash_);
  // Only R, the signature's first half, goes into the hash; S is checked only in verified.
  crypto_hash_sha512_update(&hash_, signature_.data(), 32);
  crypto_hash_sha512_update(&hash_, key_.data(), key_.size());
}

void StreamedEd25519::update(std::string_view piece) {
  crypto_hash_sha512_update(&hash_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

bool StreamedEd25519::verified() {
  const unsigned char* r = signature_.data();
  const unsigned char* s = signature_.data() + 32;
  std::array<unsigned char, 64> wide{};
  // S is zero-extended to 64 bytes so the 64-byte scalar reduction can be applied; the result
  // equals S only when S is already below the group order.
  std::copy_n(s, 32, wide.begin());
  std::array<unsigned char, 32> reduced{};
  crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
  if (sodium_memcmp(reduced.data(), s, 32) != 0) return false;  // S is not below the group order
  if (crypto_core_ed25519_is_valid_point(r) == 0 || crypto_core_ed25519_is_valid_point(key_.data()) == 0) {
    return false;
  }
  std::array<unsigned char, 64> digest{};
  // Finalising consumes the hash state, which is why verified is called once, after every piece
  // has been given.
  crypto_hash_sha512_final(&hash_, digest.data());
  std::array<unsigned char, 32> k{};
  crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
  std::array<unsigned char, 32> sb{};
  std::array<unsigned char, 32> ka{};
  std::array<unsigned char, 32> expected{};
  // Both refuse a zero scalar or an identity result; neither occurs for a
  // genuine signature.
  if (crypto_scalarmult_ed25519_base_noclamp(sb.data(), s) != 0) return false;
  if (crypto_scalarmult_ed25519_noclamp(ka.data(), k.data(), key_.data()) != 0) return false;
  if (crypto_core_ed25519_add(expected.data(), r, ka.data()) != 0) return false;
  return sodium_memcmp(expected.data(), sb.data(), 32) == 0;
}

}  // namespace vyk::app
