// The updater of this program: fetches the release manifest from the update
// endpoint, compares versions, downloads the package for this platform into
// memory, verifies its minisign signature against the built-in key and hands
// exactly the verified bytes to the installer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/update_check.hpp"
#include "app/update_fetch.hpp"
#include "config/program_config.hpp"

namespace vyk::app {

// The largest package taken, whatever the response announces.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} * 1024 * 1024;

// The package download's total deadline: a minute plus the announced size
// at 32 KiB/s, never past an hour; the configuration's test values take the
// rate's and the ceiling's place when it has them.
SizedDeadline package_download_deadline(const config::UpdaterConfig& config);

struct UpdaterSettings {
  std::string endpoint;    // the release manifest's address
  std::string public_key;  // base64 of a minisign public-key file
  std::string running_version;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  SizedDeadline download_deadline;
  orvan::HttpStack* http = nullptr;  // the stack to fetch on (the runtime's); must be set
  // Installs the verified package of `version`; on success it ends the
  // process (or, for a probe, returns nullopt). The failure's text otherwise.
  std::function<std::optional<std::string>(std::string_view package, std::string_view version)> install;
  // Why the program cannot be updated here (nullopt when it can).
  std::function<std::optional<std::string>()> blocked;
};

// A fresh updater for one check, or why there is none (no endpoint, a key
// that does not read, a program file that the user cannot replace).
// Thread-safe.
std::variant<std::unique_ptr<Updater>, std::string> make_updater(const UpdaterSettings& settings);

}  // namespace vyk::app
