// Update packages are accepted only with a signature by the built-in key, in
// either minisign form, with an intact trusted comment; every refusal has
// its exact text.
#include "app/update_signature.hpp"

#include <gtest/gtest.h>

#include "app/minisign_signer.hpp"
#include "support/result_text.hpp"

namespace vyk::app {
namespace {

using testing::MinisignSigner;
using testing::to_base64;

// Builds the verifier's key from the signer's public key; a key that does not parse is reported as
// a test failure.
PublicKey key_of(const MinisignSigner& signer) {
  auto key = parse_public_key(signer.public_key());
  EXPECT_TRUE(key.ok());
  return key.value();
}

// Decodes the base64 signature file, changes it, encodes it again.
std::string edit_signature(const std::string& base64, const std::function<void(std::string&)>& edit) {
  // Base64 output is never longer than its input, so a buffer of the encoded size holds the
  // decoded file, which is then trimmed to the decoded length.
  std::string file(base64.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), base64.data(), base64.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  file.resize(length);
  edit(file);
  return to_base64(file);
}

TEST(UpdateSignature, VerdictsWithExactTexts) {
  const MinisignSigner signer;
  const MinisignSigner other;
  const PublicKey key = key_of(signer);
  const std::string package = "package bytes \x01\x02\x03";
  const std::string prehashed = signer.sign(package);
  const std::string legacy = signer.sign(package, true);
  // Both strings are 14 characters, so the file keeps its length and only the signed trusted
  // comment changes.
  const std::string tampered_comment = edit_signature(prehashed, [](std::string& file) {
    const auto at = file.find("version:0.11.0");
    file.replace(at, 14, "version:9.99.9");
  });
  // Keeps the first 20 characters of the signature line (the file's second line) and removes the
  // rest up to its newline.
  const std::string truncated = edit_signature(prehashed, [](std::string& file) {
    const auto second_line = file.find('\n') + 1;
    file.erase(second_line + 20, file.find('\n', second_line) - second_line - 20);
  });
  // The legacy case changes the first byte and keeps the length, where the prehashed case appends
  // a byte.
  std::string tampered_first_byte = package;
  tampered_first_byte[0] = 'P';

  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    std::optional<std::string> verdict;
  };
  // A verdict of nullopt means the package is accepted; every other case expects its refusal text
  // word for word.
  const Case cases[] = {
      {"good prehashed", package, prehashed, std::nullopt},
      {"good legacy", package, legacy, std::nullopt},
      {"tampered package", package + "!", prehashed, "The signature verification failed"},
      {"tampered package, legacy", tampered_first_byte, legacy, "The signature verification failed"},
      {"tampered trusted comment", package, tampered_comment, "The signature verification failed"},
      {"other key", package, other.sign(package),
       "The signature was created with a different key than the one provided"},
      {"truncated signature", package, truncated,
       "The signature could not be read: the signature line is truncated or malformed"},
      {"not base64", package, "this is not base64!", "The signature could not be read: it is not valid base64"},
      // An old signed package offered under a newer version.
      {"signed for another version", package, signer.sign(package, false, "version:0.9.0"),
       "The signed version does not match the offered version"},
      {"signed without a version", package, signer.sign(package, false, "timestamp:1765000000\tfile:vyk-zelt"),
       "The signed version does not match the offered version"},
      {"version among other fields", package, signer.sign(package, false, "timestamp:1\tfile:x\tversion:0.11.0"),
       std::nullopt},
      {"empty", package, "", "The signature could not be read: the untrusted comment is missing"},
  };
  for (const auto& c : cases) {
    // error_of turns the result into its error text, or into nullopt when verification succeeded.
    EXPECT_EQ(testing::error_of(verify_package(c.package, c.signature, key, "0.11.0")), c.verdict) << c.name;
  }
}

// The key is the base64 of a whole key file, an untrusted comment line followed by a key line; a
// bare key string, a comment without a key line, or a key line too short to hold a key are all
// refused.
TEST(UpdateSignature, PublicKeyMustBeTheBase64OfAKeyFile) {
  const MinisignSigner signer;
  EXPECT_EQ(signer.public_key().size(), 152u);
  EXPECT_TRUE(parse_public_key(signer.public_key()).ok());
  for (const std::string& bad : {std::string(), std::string("RWRwwsh1ptdLK45gxr53"),
                                 to_base64("untrusted comment: x\n"), to_base64("untrusted comment: x\nRWQ=\n")}) {
    EXPECT_FALSE(parse_public_key(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace vyk::app
