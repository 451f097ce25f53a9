/*
 * Implements launch at login as an XDG autostart desktop entry. make_launch_at_login picks the
 * folder from XDG_CONFIG_HOME or HOME and the executable from $APPIMAGE or /proc/self/exe, then
 * returns an XdgAutostart, or a NoAutostart when no folder is found. enable builds the text with
 * autostart_entry_text, which quotes every Exec argument through quote_exec_argument, and writes
 * it atomically. is_enabled reads the file back and asks entry_is_hidden, and disable unlinks it.
 * The text helpers read no environment or files.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/atomic_file.hpp"

namespace vyk::platform {
namespace {

// Tells an unset variable (nullopt) apart from one set to the empty string.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::string autostart_executable() {
  // Only an absolute $APPIMAGE is taken; otherwise the /proc/self/exe link gives this process's
  // file.
  if (auto appimage = env("APPIMAGE"); appimage && appimage->starts_with('/')) return std::string(*appimage);
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // A failed link read gives the empty string, which autostart_entry_text refuses, so enable then
  // reports an error instead of writing an entry.
  return error ? std::string() : path.string();
}

// Stands in when no autostart folder exists; every change fails.
class NoAutostart final : public LaunchAtLogin {
 public:
  Result<bool> is_enabled() override { return Error(kText); }
  Result<void> enable() override { return Error(kText); }
  Result<void> disable() override { return Error(kText); }

 private:
  static constexpr const char* kText = "no autostart folder: neither XDG_CONFIG_HOME nor HOME is set";
};

}  // namespace

std::optional<std::filesystem::path> autostart_dir_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home) {
  // A relative or empty XDG_CONFIG_HOME falls through to HOME: XDG_CONFIG_HOME="cfg" with
  // HOME="/home/u" gives /home/u/.config/autostart.
  if (xdg_config_home && xdg_config_home->starts_with('/'))
    return std::filesystem::path(*xdg_config_home) / "autostart";
  if (home && home->starts_with('/')) return std::filesystem::path(*home) / ".config" / "autostart";
  return std::nullopt;
}

std::optional<std::string> quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // Any control character or DEL refuses the whole argument, because it could break the entry's
    // single Exec line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    switch (c) {
      case '"':
      case '`':
      case '$':
        // Example: the argument a"b becomes "a\\"b" in the file, which the string rules read as
        // "a\"b" for the Exec parser.
        quoted += "\\\\";  // the quoting backslash, doubled by the string rules
        quoted += c;
        break;
      case '\\':
        // A single backslash is written as four: the string rules halve it to two, and the Exec
        // quoting halves that to one.
        quoted += "\\\\\\\\";  // quoted "\\", then each backslash doubled again
        break;
      // Percent starts a field code in Exec, so 50% is written 50%%.
      case '%': quoted += "%%"; break;
      default: quoted += c;
    }
  }
  return quoted + "\"";
}

std::optional<std::string> autostart_entry_text(std::string_view name, std::string_view window_class,
                                                std::string_view executable,
                                                const std::vector<std::string>& arguments) {
  // The empty executable that autostart_executable gives on failure yields no entry.
  if (executable.empty()) return std::nullopt;
  auto exec = quote_exec_argument(executable);
  if (!exec) return std::nullopt;
  for (const std::string& argument : arguments) {
    auto quoted = quote_exec_argument(argument);
    if (!quoted) return std::nullopt;
    *exec += ' ' + *quoted;
  }
  // Only Exec is quoted; name and window_class are copied into their lines as given.
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text += name;
  text += "\nExec=" + *exec + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\nStartupWMClass=";
  text += window_class;
  text += '\n';
  return text;
}

bool entry_is_hidden(std::string_view text) {
  bool main_group = false;
  // Each group header sets whether the following keys belong to [Desktop Entry], so a Hidden key
  // in another group is ignored.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      main_group = line == "[Desktop Entry]";
    } else if (main_group && line.starts_with("Hidden")) {
      // Skips the six letters of "Hidden". A key such as "HiddenX" fails the '=' check and is
      // passed over, while "Hidden = true\r" still counts.
      std::string_view rest = line.substr(6);
      while (rest.starts_with(' ')) rest.remove_prefix(1);
      if (!rest.starts_with('=')) continue;
      rest.remove_prefix(1);
      while (rest.starts_with(' ')) rest.remove_prefix(1);
      while (rest.ends_with(' ') || rest.ends_with('\r')) rest.remove_suffix(1);
      // The first Hidden key with '=' in the main group decides. Any value but exactly "true",
      // e.g. "True", reads as not hidden.
      return rest == "true";
    }
  }
  return false;
}

XdgAutostart::XdgAutostart(std::filesystem::path entry_path, std::string executable, std::vector<std::string> arguments)
    : entry_path_(std::move(entry_path)), executable_(std::move(executable)), arguments_(std::move(arguments)) {}

Result<bool> XdgAutostart::is_enabled() {
  auto read = platform::read_file(entry_path_);
  switch (read.status) {
    // A missing file means disabled rather than an error; only a failed read is reported.
    case platform::ReadResult::Status::ok: return !entry_is_hidden(read.content);
    case platform::ReadResult::Status::missing: return false;
    case platform::ReadResult::Status::failed: break;
  }
  return Error("read " + entry_path_.string() + ": " + read.error);
}

Result<void> XdgAutostart::enable() {
  // The entry is named by the application id, which is also the windows' class.
  auto text = autostart_entry_text("VYK ZELT", entry_path_.stem().string(), executable_, arguments_);
  if (!text) return Error("cannot write a launch command for the executable path \"" + executable_ + "\"");
  auto temporary = entry_path_;
  temporary += ".tmp";
  platform::WriteOptions options;
  options.create_parent = true;
  // create_parent is set because the autostart folder may not exist before the first enable.
  if (auto written = platform::write_file_atomically(entry_path_, temporary, *text, options); !written) {
    return Error(written.error().text());
  }
  return {};
}

Result<void> XdgAutostart::disable() {
  // An entry that is already gone (ENOENT) is treated as disabled, so calling disable twice
  // succeeds.
  if (::unlink(entry_path_.c_str()) != 0 && errno != ENOENT) {
    return Error("remove " + entry_path_.string() + ": " + std::strerror(errno));
  }
  return {};
}

std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string_view app_id, std::vector<std::string> arguments) {
  auto folder = autostart_dir_from(env("XDG_CONFIG_HOME"), env("HOME"));
  if (!folder) return std::make_unique<NoAutostart>();
  // The executable is resolved once here and stored, so a later change to $APPIMAGE does not reach
  // this object.
  return std::make_unique<XdgAutostart>(*folder / (std::string(app_id) + ".desktop"), autostart_executable(),
                                        std::move(arguments));
}

}  // namespace vyk::platform
