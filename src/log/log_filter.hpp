// Log levels and the filter built from the log-filter variable's directives.
// Pure logic; thread-safe once built (read-only).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::log {

// Ordered from most to least severe; `off` admits nothing.
enum class Level { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

// Directives are separated by commas. Each is "LEVEL" (every target) or
// "TARGET=LEVEL" or a bare "TARGET" (all levels for that target; a bare word
// is a target only when it is one of the program's module paths, such as
// "vyk_zelt_lib::history", otherwise the text is invalid). A directive
// for a target applies to that module path and everything below it; the most
// specific one wins. Level names are case-insensitive.
class Filter {
 public:
  // The default filter: INFO and above for every target.
  Filter();

  // Parses directives; an empty or invalid text gives nullopt.
  static std::optional<Filter> parse(std::string_view directives);

  bool admits(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;
};

}  // namespace vyk::log
