// The updater of this program: fetches the release manifest from the update
// endpoint, compares versions, writes the package for this platform to a
// staged file beside the program as it arrives, verifies that file's minisign
// signature against the built-in key and hands exactly that file to the
// installer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/update_check.hpp"
#include "app/update_fetch.hpp"
#include "config/program_config.hpp"
#include "platform/self_update.hpp"

namespace vyk::app {

// The largest package taken, whatever the response announces.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} * 1024 * 1024;

// When the package download ends without its end; the configuration's test
// values take the stall rate's and the ceiling's place when it has them.
DownloadLimits package_download_limits(const config::UpdaterConfig& config);

struct UpdaterSettings {
  std::string endpoint;    // the release manifest's address
  std::string public_key;  // base64 of a minisign public-key file
  std::string running_version;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  DownloadLimits download_limits;
  orvan::HttpStack* http = nullptr;  // the stack to fetch on (the runtime's); must be set
  // The file beside which the package is staged (the program's own), or why
  // there is none.
  std::function<Result<std::filesystem::path>()> staging_beside;
  // Installs the verified, finished package of `version`; on success it
  // ends the process (or, for a probe, returns success). The failure's text
  // otherwise.
  std::function<Result<void>(platform::StagedFile& package, std::string_view version)> install;
  // Success when the program can be updated here, else why not.
  std::function<Result<void>()> updatable;
};

// A fresh updater for one check, or why there is none (no endpoint, a key
// that does not read, a program file that the user cannot replace).
// Thread-safe.
Result<std::unique_ptr<Updater>> make_updater(const UpdaterSettings& settings);

}  // namespace vyk::app
