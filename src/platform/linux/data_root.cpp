/*
 * Works out the user's data root. XDG_DATA_HOME is used first, then HOME, then the home folder
 * from the user database, each only when absolute. user_data_root asks the user database only when
 * neither variable qualifies.
 */
#include "platform/linux/data_root.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/data_folder.hpp"
#include "platform/environment.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

bool usable(std::optional<std::string_view> value) {
  // Empty or relative values are ignored.
  return value && !value->empty() && value->front() == '/';
}

std::optional<std::string> account_home() {
  std::vector<char> buffer(4096);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer is too small. It doubles from 4096 bytes and stops growing at 1 MiB,
    // after which the error gives nothing.
    if (error == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// The view points into the optional's string, so that optional must outlive it; the callers'
// locals do.
std::optional<std::string_view> view(const std::optional<std::string>& value) {
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

}  // namespace

fs::path data_root_from(std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
                        std::optional<std::string_view> account_home) {
  if (usable(xdg_data_home)) return fs::path(*xdg_data_home);
  if (usable(home)) return fs::path(*home) / ".local" / "share";
  if (usable(account_home)) return fs::path(*account_home) / ".local" / "share";
  // The last resort is relative to the working directory.
  return fs::path(".");
}

fs::path user_data_root() {
  auto xdg = environment_variable("XDG_DATA_HOME");
  auto home = environment_variable("HOME");
  // Passing nullopt here skips the user database lookup when an environment variable already
  // settles the answer.
  if (usable(view(xdg)) || usable(view(home))) return data_root_from(view(xdg), view(home), std::nullopt);
  auto account = account_home();
  return data_root_from(view(xdg), view(home), view(account));
}

}  // namespace vyk::platform
