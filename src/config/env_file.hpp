// Environment files (".env.local", ".env"): KEY=VALUE lines that give the
// program's own variables a value when the process environment does not. The
// values are kept by the program (config/program_variables.hpp), never put
// into the process environment, so child processes never inherit them.
//
// Syntax, one definition per line (LF or CRLF line ends):
//   # a comment line; blank lines are skipped
//   KEY=value            unquoted: up to the line end or a " #" comment,
//                        surrounding spaces and tabs removed
//   export KEY=value     "export " is allowed and ignored
//   KEY='literal'        single quotes: taken as written, no escapes
//   KEY="a\"b\n"         double quotes: \n \r \t \" \\ are escapes; any other
//                        backslash stays as written (single quotes suit
//                        values full of backslashes)
// KEY is [A-Za-z_][A-Za-z0-9_.]*, spaces and tabs are allowed around "=".
// Quoted values may span lines; after the closing quote only spaces, tabs and
// a "#" comment may follow. There is no variable expansion. A leading UTF-8
// byte order mark is skipped. A file that is not valid UTF-8, holds a NUL
// byte or has any malformed line defines nothing at all, so a half-read
// file never applies. When a key is defined twice, the first definition wins,
// like a variable that is already set.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyk::config {

using EnvDefinitions = std::vector<std::pair<std::string, std::string>>;

// Parses a whole environment file. Pure, thread-safe; never fails on any bytes.
std::optional<EnvDefinitions> parse_env_file(std::string_view text);

// Whether a folder or file may be trusted with the program's configuration.
using PathCheck = std::function<bool(const std::filesystem::path&)>;

// The first regular file called `name` in `start` or one of its parents,
// nearest first. Nothing is found when a folder on the way (`start`
// included) or the nearest file fails `trusted`, when the nearest entry of
// that name is a link, or when a folder cannot be examined: a file planted
// by another user, or in a folder others may write to, is never read.
std::optional<std::filesystem::path> find_upward(const std::filesystem::path& start, std::string_view name,
                                                 const PathCheck& trusted);

// The variables an environment file may set: those the program reads
// (ORVAN_BASE_URL, VYK_ZELT_API_KEY, VYK_UPDATE_INTERVAL_SECS, VYK_DEVTOOLS,
// VYK_PING_TARGET, VYK_LOG, NO_COLOR). Any other definition is ignored, so
// a file of many keys costs no more than its parsing. Pure.
bool is_program_variable(std::string_view name);

// Finds `name` from `start` upward among folders and files that belong to
// the user running the program (or to root) and that neither group nor others
// may write, reads and parses it, and keeps every variable of the program's
// that it defines and that no earlier file defined. Returns whether a file
// applied; every failure is silent. Call it only while no other thread runs.
bool load_env_file(std::string_view name, const std::filesystem::path& start);

// Loads ".env.local", then ".env", each searched from the current working
// folder upward. Same threading rule as load_env_file.
void load_env_files();

}  // namespace vyk::config
