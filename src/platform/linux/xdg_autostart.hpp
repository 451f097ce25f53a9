// Launch at login on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/{app id}.desktop (else ~/.config/autostart),
// whose Exec line starts this executable with the launcher arguments.
//
// The entry is enabled when the file exists and does not say "Hidden=true".
// It is written whole through a temporary sibling and a rename. The entry for
// this process (make_launch_at_login) runs /proc/self/exe, or $APPIMAGE when
// set. Thread-safe as far as the file system is: each call is one read,
// write or unlink.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_at_login.hpp"

namespace vyk::platform {

// The autostart folder given XDG_CONFIG_HOME and HOME (only absolute values
// count); nullopt when neither gives one. Pure.
std::optional<std::filesystem::path> autostart_dir_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home);

// One argument of an Exec line: in double quotes, with `"`, `` ` ``, `$` and
// `\` escaped by a backslash, and then, as the entry's string rules ask, every
// backslash doubled and "%" written "%%". nullopt for an argument holding a
// control character (a line break would end the entry). Pure.
std::optional<std::string> quote_exec_argument(std::string_view argument);

// The whole entry, or nullopt when the executable or an argument cannot be
// quoted. `window_class` is the class of the program's windows, so a dock
// ties them to the entry. Pure.
std::optional<std::string> autostart_entry_text(std::string_view name, std::string_view window_class,
                                                std::string_view executable, const std::vector<std::string>& arguments);

// True when an entry's text hides it ("Hidden=true" in the main group). Pure.
bool entry_is_hidden(std::string_view text);

class XdgAutostart final : public LaunchAtLogin {
 public:
  XdgAutostart(std::filesystem::path entry_path, std::string executable, std::vector<std::string> arguments);

  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  const std::filesystem::path& entry_path() const { return entry_path_; }

 private:
  std::filesystem::path entry_path_;
  std::string executable_;
  std::vector<std::string> arguments_;
};

}  // namespace vyk::platform
