// The streamed Ed25519 check gives libsodium's verdict, whatever pieces the
// message arrives in: published vectors, fresh signatures, single flipped
// bits, a scalar that is not reduced and a key of small order.
#include "app/streamed_ed25519.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyk::app {
namespace {

using Signature = std::array<std::uint8_t, 64>;
using Key = std::array<std::uint8_t, 32>;

// Decodes hex into exactly N bytes and fails the test when sodium_hex2bin rejects the text or
// decodes a different count. `length` receives the decoded byte count.
template <std::size_t N>
std::array<std::uint8_t, N> from_hex(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  std::size_t length = 0;
  EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length, nullptr), 0);
  EXPECT_EQ(length, N) << hex;
  return out;
}

// Sizes the output at half the hex length and ignores the decoder's result, so the empty vector
// message "" gives an empty string.
std::string message_from_hex(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, nullptr,
                 nullptr);
  return out;
}

std::string random_message(std::size_t size) {
  std::string out(size, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

// crypto_sign_verify_detached returns 0 only for a valid signature. This is the reference each
// case is checked against.
bool libsodium_verdict(const Signature& signature, const std::string& message, const Key& key) {
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

// The streamed verdict with the message handed over in pieces of `piece`
// bytes (the whole message at once when zero).
bool streamed_verdict(const Signature& signature, const std::string& message, const Key& key, std::size_t piece) {
  StreamedEd25519 check(signature, key);
  if (piece == 0) {
    check.update(message);
  } else {
    // With pieces of 7 and 1000 bytes, updates start at 0, 7, …, 994, and substr clips the last
    // piece to 6 bytes. An empty message with a nonzero piece never calls update.
    for (std::size_t at = 0; at < message.size(); at += piece)
      check.update(std::string_view(message).substr(at, piece));
  }
  return check.verified();
}

struct SignedMessage {
  Key key{};
  std::string message;
  Signature signature{};
};

// A fresh key pair per call gives each case its own key. The secret key is used only to sign and
// then dropped.
SignedMessage sign_fresh(std::string message) {
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  SignedMessage out;
  crypto_sign_keypair(out.key.data(), secret.data());
  out.message = std::move(message);
  crypto_sign_detached(out.signature.data(), nullptr, reinterpret_cast<const unsigned char*>(out.message.data()),
                       out.message.size(), secret.data());
  return out;
}

// `scalar` + L, the group order, as 32 little-endian bytes (no reduction).
std::array<std::uint8_t, 32> plus_group_order(const std::uint8_t* scalar) {
  const auto order = from_hex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  std::array<std::uint8_t, 32> sum{};
  unsigned carry = 0;
  // Adds from the least significant byte and carries the bits above eight into the next byte.
  // Since S < L, the sum S + L is below 2L and still fits in 32 bytes.
  for (std::size_t i = 0; i < sum.size(); ++i) {
    const unsigned total = unsigned{scalar[i]} + order[i] + carry;
    sum[i] = static_cast<std::uint8_t>(total & 0xff);
    carry = total >> 8;
  }
  return sum;
}

TEST(StreamedEd25519, GivesLibsodiumsVerdict) {
  // sodium_init returns 0 on first initialisation and 1 if already initialised, so any result of
  // at least 0 means libsodium is usable.
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    std::string name;
    SignedMessage signed_message;
    bool accepted;
  };
  std::vector<Case> cases;
  // Published test vectors: an empty message, one byte, two bytes.
  const struct {
    const char* key;
    const char* message;
    const char* signature;
  } vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  // The name counts bytes as half the hex length: "af82" gives "vector of 2 bytes", "" gives
  // "vector of 0 bytes".
  for (const auto& v : vectors) {
    cases.push_back({std::string("vector of ") + std::to_string(std::string_view(v.message).size() / 2) + " bytes",
                     {from_hex<32>(v.key), message_from_hex(v.message), from_hex<64>(v.signature)},
                     true});
  }
  // Zero and 300000 bytes are included; at 300000 bytes, pieces of 65536 take five update calls.
  for (const std::size_t size : {0, 1, 63, 64, 65, 4096, 300000}) {
    cases.push_back({"fresh key, " + std::to_string(size) + " bytes", sign_fresh(random_message(size)), true});
  }

  const SignedMessage base = sign_fresh(random_message(1000));
  // Each case edits its own copy of the shared `base` and expects rejection, so the edits never
  // combine.
  const auto flipped = [&](const std::string& name, const std::function<void(SignedMessage&)>& edit) {
    SignedMessage changed = base;
    edit(changed);
    cases.push_back({name, changed, false});
  };
  flipped("a bit of the message", [](SignedMessage& m) { m.message[500] ^= 0x10; });
  // R is the signature's first 32 bytes and S the last 32, so byte 7 lies in R and byte 40 in S.
  flipped("a bit of R", [](SignedMessage& m) { m.signature[7] ^= 0x01; });
  flipped("a bit of S", [](SignedMessage& m) { m.signature[40] ^= 0x01; });
  flipped("a bit of the key", [](SignedMessage& m) { m.key[3] ^= 0x04; });
  // S + L is the same scalar modulo L, so the verification equation still holds. The rejection
  // expected here comes only from requiring S to be below L.
  flipped("S + L: the same scalar, not reduced", [](SignedMessage& m) {
    const auto unreduced = plus_group_order(m.signature.data() + 32);
    std::copy(unreduced.begin(), unreduced.end(), m.signature.begin() + 32);
  });
  // With the neutral element as the key, R = [S]B satisfies [S]B = R + [k]A
  // for any message: a forgery that only the small-order check stops.
  flipped("a key of small order", [](SignedMessage& m) {
    // Sets the first key byte to 1 and the other 31 bytes to 0.
    m.key = {1};
    std::array<std::uint8_t, 32> s{};
    // R = [s]B fills the first 32 bytes and s the last 32, so [S]B equals R exactly.
    crypto_core_ed25519_scalar_random(s.data());
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(m.signature.data(), s.data()), 0);
    std::copy(s.begin(), s.end(), m.signature.begin() + 32);
  });

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& [key, message, signature] = c.signed_message;
    EXPECT_EQ(libsodium_verdict(signature, message, key), c.accepted);
    // Every case is also checked streamed, with the whole message at once and in pieces of 1, 7
    // and 65536 bytes.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      EXPECT_EQ(streamed_verdict(signature, message, key, piece), c.accepted) << "pieces of " << piece;
    }
  }
}

// A key with a small-order part (A + T, T of order 4) and a message whose k
// is a multiple of 8, so that [k]T vanishes: libsodium accepts such a
// signature, the streamed check refuses the key. No key generator makes one.
TEST(StreamedEd25519, RefusesAKeyWithASmallOrderPart) {
  ASSERT_GE(sodium_init(), 0);
  Key key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_keypair(key.data(), secret.data());
  std::array<std::uint8_t, 64> wide{};
  // The first 32 bytes of `wide` hold the clamped secret scalar; the other 32 stay zero, matching
  // the 64-byte input that scalar_reduce takes.
  ASSERT_EQ(crypto_sign_ed25519_sk_to_curve25519(wide.data(), secret.data()), 0);  // the clamped secret scalar
  std::array<std::uint8_t, 32> a{};
  // Reducing modulo L gives `a` with [a]B equal to `key`, so S = r + k·a signs for A.
  crypto_core_ed25519_scalar_reduce(a.data(), wide.data());

  const Key order_four{};  // y = 0
  Key mixed{};
  // `mixed` is A + T, the key the signature below is made for.
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), key.data(), order_four.data()), 0);

  const std::string message = "package";
  Signature signature{};
  // Each attempt draws r, sets R = [r]B and computes k = SHA-512(R ‖ mixed ‖ message) mod L, as a
  // verifier does. It keeps only k whose low three bits are zero, about one attempt in eight. If
  // all 1000 attempts miss, S stays zero and the assertion below fails.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::array<std::uint8_t, 32> r{};
    crypto_core_ed25519_scalar_random(r.data());
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(signature.data(), r.data()), 0);
    crypto_hash_sha512_state hash{};
    crypto_hash_sha512_init(&hash);
    crypto_hash_sha512_update(&hash, signature.data(), 32);
    crypto_hash_sha512_update(&hash, mixed.data(), mixed.size());
    crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    std::array<std::uint8_t, 64> digest{};
    crypto_hash_sha512_final(&hash, digest.data());
    std::array<std::uint8_t, 32> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
    // The scalar is little-endian, so the low three bits of byte 0 decide whether k is a multiple
    // of 8. Then [k]T vanishes because T has order 4.
    if ((k[0] & 7) != 0) continue;
    std::array<std::uint8_t, 32> ka{};
    crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
    crypto_core_ed25519_scalar_add(signature.data() + 32, r.data(), ka.data());
    break;
  }
  // libsodium accepts because [S]B = R + [k]A = R + [k](A + T) once [k]T is zero.
  ASSERT_TRUE(libsodium_verdict(signature, message, mixed));
  EXPECT_FALSE(streamed_verdict(signature, message, mixed, 0));
}

}  // namespace
}  // namespace vyk::app
