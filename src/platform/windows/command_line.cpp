/*
 * Quotes single arguments so that the Windows runtime splits them back unchanged, and joins
 * arguments into a command line or a Run-key command. Both joiners pass each argument through
 * quote_argument; run_key_command only adds the executable in quotes, without escaping it.
 */
#include "platform/windows/command_line.hpp"

namespace vyk::platform::windows {

std::string quote_argument(std::string_view argument) {
  // An empty argument is always quoted, since otherwise it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    // Backslashes are only counted here, because how many to write depends on what follows them:
    // for a, backslash, quote, b, three backslashes go before the quote.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes are doubled so that the closing quote stays a quote: `my dir\` becomes
  // `"my dir\\"`.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& argument : argv) {
    if (!line.empty()) line += ' ';
    line += quote_argument(argument);
  }
  return line;
}

std::string run_key_command(std::string_view executable, const std::vector<std::string>& arguments) {
  std::string command = "\"";
  command.append(executable);
  command += '"';
  for (const auto& argument : arguments) {
    command += ' ';
    command += quote_argument(argument);
  }
  return command;
}

}  // namespace vyk::platform::windows
