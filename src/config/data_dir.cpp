#include "config/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace vyk::config {
namespace {

namespace fs = std::filesystem;

bool usable(std::optional<std::string_view> value) {
  return value && !value->empty() && value->front() == '/';
}

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::optional<std::string> account_home() {
  std::vector<char> buffer(4096);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

}  // namespace

fs::path data_dir_from(std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
                       std::optional<std::string_view> account_home) {
  if (usable(xdg_data_home)) return fs::path(*xdg_data_home) / kDataFolderName;
  if (usable(home)) return fs::path(*home) / ".local" / "share" / kDataFolderName;
  if (usable(account_home)) return fs::path(*account_home) / ".local" / "share" / kDataFolderName;
  return fs::path(".") / kDataFolderName;
}

fs::path data_dir() {
  auto xdg = environment("XDG_DATA_HOME");
  auto home = environment("HOME");
  if (usable(xdg) || usable(home)) return data_dir_from(xdg, home, std::nullopt);
  auto account = account_home();
  return data_dir_from(xdg, home, account ? std::optional<std::string_view>(*account) : std::nullopt);
}

}  // namespace vyk::config
