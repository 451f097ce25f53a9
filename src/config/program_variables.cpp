/*
 * Looks a variable up in the process environment first, then in a function-local map that
 * set_file_value fills from the environment files; the map is filled at start-up and only read
 * afterwards.
 */
#include "config/program_variables.hpp"

#include <map>

#include "platform/environment.hpp"

namespace vyk::config {
namespace {

// The transparent std::less<> lets find take a string_view without building a std::string.
std::map<std::string, std::string, std::less<>>& file_values() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}

}  // namespace

std::optional<std::string> program_variable(const char* name) {
  if (auto value = platform::environment_variable(name)) return value;
  const auto& values = file_values();
  if (auto found = values.find(std::string_view(name)); found != values.end()) return found->second;
  return std::nullopt;
}

void set_file_value(std::string_view name, std::string_view value) {
  // emplace leaves an existing entry untouched, so the first definition of a name is the one kept.
  file_values().emplace(std::string(name), std::string(value));
}

void clear_file_values() {
  file_values().clear();
}

}  // namespace vyk::config
