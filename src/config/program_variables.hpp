// The program's own variables (ORVAN_BASE_URL, VYK_ZELT_API_KEY,
// VYK_UPDATE_INTERVAL_SECS, VYK_DEVTOOLS, VYK_PING_TARGET): the process
// environment wins, then the values the environment files define. The files'
// values are kept here and never put into the process environment, so no
// child process ever sees them (the heartbeat key among them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyk::config {

// The variable from the process environment when it is set there, else the
// value an environment file gave it. Thread-safe once start-up has loaded
// the files.
std::optional<std::string> program_variable(const char* name);

// Keeps `value` for `name` unless a file gave it a value already (the first
// definition wins). Call it only while no other thread reads the variables.
void set_file_value(std::string_view name, std::string_view value);

// Forgets every file value (tests).
void clear_file_values();

}  // namespace vyk::config
