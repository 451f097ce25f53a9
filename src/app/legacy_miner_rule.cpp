/*
 * Decides, without side effects, whether a running process is a leftover miner. The process must
 * not be this one, must belong to the same user and must have a known executable. Its lower-cased
 * file name must equal a listed miner name, and its lower-cased folder must contain a path word.
 */
#include "app/legacy_miner_rule.hpp"

#include <algorithm>
#include <filesystem>

namespace vyk::app {
namespace {

// Only ASCII letters change: every name and word compared against is ASCII.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<std::string> legacy_miner_name(const platform::RunningProcess& process, const ProcessOwner& self) {
  // An unknown user cannot equal `self.user`, so it is rejected here too.
  if (process.pid == self.pid || process.user != self.user || !process.executable) return std::nullopt;
  const std::filesystem::path executable(*process.executable);
  const std::string folder = lower_ascii(executable.parent_path().string());
  // A bare file name has an empty parent and is left alone.
  if (folder.empty()) return std::nullopt;

  std::string name = lower_ascii(executable.filename().string());
  if (std::find(kLegacyMinerNames.begin(), kLegacyMinerNames.end(), name) == kLegacyMinerNames.end()) {
    return std::nullopt;
  }
  // A substring anywhere in the folder is enough. For example, "C:/Program Files/Vyk
  // Zelt/miner/XMRig.exe" gives the folder "c:/program files/vyk zelt/miner" and the name
  // "xmrig.exe", so it matches.
  const bool ours = std::any_of(kLegacyPathWords.begin(), kLegacyPathWords.end(),
                                [&](std::string_view word) { return folder.find(word) != std::string::npos; });
  if (!ours) return std::nullopt;
  return name;
}

}  // namespace vyk::app
