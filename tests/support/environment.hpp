// Environment variables in tests, the same way on every system: read one
// as the program does, or set and clear some for one test and restore their
// earlier values.
#pragma once

#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.hpp"

namespace vyk::testing {

// What separates the folders of PATH.
#ifdef _WIN32
inline constexpr char kPathSeparator = ';';
#else
inline constexpr char kPathSeparator = ':';
#endif

inline std::optional<std::string> env(const char* name) {
  return platform::environment_variable(name);
}

// On Windows the process's variables and the C runtime's copy of them are
// both set, so that the program and the libraries that read the copy (curl's
// proxy variables) see the same; the copy cannot hold an empty value.
inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), value.c_str());                // an empty value removes the variable here...
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());  // ...and this sets it again
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), "");
  ::SetEnvironmentVariableA(name.c_str(), nullptr);
#else
  ::unsetenv(name.c_str());
#endif
}

// Sets or clears variables for one test and restores their earlier values.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        set_env(it->first, *it->second);
      } else {
        unset_env(it->first);
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    set_env(name, value);
  }
  void unset(const std::string& name) {
    remember(name);
    unset_env(name);
  }
  // Remembers a variable that the code under test may set.
  void watch(std::initializer_list<const char*> names) {
    for (const char* name : names) remember(name);
  }

 private:
  void remember(const std::string& name) { saved_.emplace_back(name, env(name.c_str())); }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vyk::testing
