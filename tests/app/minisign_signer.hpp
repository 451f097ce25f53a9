// Makes signed update fixtures with the `minisign` tool: a key pair without
// a password in a temporary folder, and signatures of given bytes in both
// forms, returned as the release manifest carries them (base64 of the
// signature file).
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace vyk::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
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
    run("minisign -G -W -p " + quoted(dir_.path() / "key.pub") + " -s " + quoted(dir_.path() / "key.sec"));
  }

  // The public key as the updater takes it: base64 of the whole .pub file.
  std::string public_key() const { return to_base64(read_file(dir_.path() / "key.pub")); }
  std::filesystem::path public_key_file() const { return dir_.path() / "key.pub"; }

  // Signs `bytes` (prehashed unless `legacy`) with `trusted_comment`; gives
  // the base64 of the signature file.
  std::string sign(const std::string& bytes, bool legacy = false,
                   const std::string& trusted_comment = "version:0.11.0") const {
    const auto message = dir_.write("message.bin", bytes);
    return sign_file(message, legacy, trusted_comment);
  }

  std::string sign_file(const std::filesystem::path& file, bool legacy = false,
                        const std::string& trusted_comment = "version:0.11.0") const {
    const auto signature = dir_.path() / "message.minisig";
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + quoted(dir_.path() / "key.sec") + " -m " +
        quoted(file) + " -x " + quoted(signature) + " -t " + quoted(trusted_comment));
    return to_base64(read_file(signature));
  }

 private:
  static std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("minisign failed: " + command);
    }
  }

  TempDir dir_;
};

}  // namespace vyk::testing
