/*
 * Parses a comma-separated list of log directives into a Filter, and decides whether a record at a
 * given level and target is logged. Each directive pairs a target prefix (empty for global) with a
 * level. parse rejects the whole list if any part is bad. admits picks the covering directive with
 * the longest target, with later ones winning ties, and compares the numeric enum values of the
 * two levels.
 */
#include "log/log_filter.hpp"
#include "text/ascii_case.hpp"
#include "text/split.hpp"

#include <algorithm>
#include <cctype>

namespace vyk::log {
namespace {

std::optional<Level> parse_level(std::string_view text) {
  // Matching ignores ASCII case, so "WARN" and "Warn" both give warn, but "warning" gives nothing.
  const std::string lower = text::ascii_lower(text);
  if (lower == "off") return Level::off;
  if (lower == "error") return Level::error;
  if (lower == "warn") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-';
  });
}

// A bare word names a target only when it is one of the program's own module
// paths (the roots or a path below them); anything else, a level name with a
// typo ("debgu") or one this filter does not know ("warning"), is invalid.
bool is_program_module_path(std::string_view word) {
  for (std::string_view root : {std::string_view("vyk_zelt_lib"), std::string_view("vyk_zelt")}) {
    if (word == root) return true;
    // Needs "::" and at least one more character after the root, so "vyk_zelt_lib::" and
    // "vyk_zeltx" are refused.
    if (word.starts_with(root) && word.substr(root.size()).starts_with("::") && word.size() > root.size() + 2)
      return true;
  }
  return false;
}

// A directive's target covers the module path itself and its sub-modules.
bool covers(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  // Matches only at a "::" boundary: "vyk_zelt" covers "vyk_zelt::ui" but not "vyk_zelt_lib".
  return target.size() == directive_target.size() || target.substr(directive_target.size()).starts_with("::");
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
    case Level::off: break;
  }
  return "OFF";
}

// The default filter logs every target up to info.
Filter::Filter() : directives_{{"", Level::info}} {}

std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter filter;
  // Drops the default global directive, so only parsed directives remain.
  filter.directives_.clear();
  bool any = false;
  while (true) {
    auto comma = directives.find(',');
    std::string_view part = text::trim(directives.substr(0, comma), text::Space::ascii);
    // Empty parts, as in "info,,debug" or a trailing comma, are skipped.
    if (!part.empty()) {
      any = true;
      auto equals = part.find('=');
      if (equals == std::string_view::npos) {
        if (auto level = parse_level(part)) {
          filter.directives_.push_back({"", *level});
        } else if (valid_target(part) && is_program_module_path(part)) {
          // A bare module path turns on everything up to trace for that path and its sub-modules.
          filter.directives_.push_back({std::string(part), Level::trace});
        } else {
          return std::nullopt;
        }
      } else {
        // With '=', the target is not limited to the program's module paths; an empty target such
        // as "=debug" fails valid_target.
        std::string_view target = text::trim(part.substr(0, equals), text::Space::ascii);
        auto level = parse_level(text::trim(part.substr(equals + 1), text::Space::ascii));
        if (!level || !valid_target(target)) return std::nullopt;
        filter.directives_.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    directives.remove_prefix(comma + 1);
  }
  // Input with no non-empty part, such as "" or " , ", is refused.
  if (!any) return std::nullopt;
  // Without a global directive, targets no directive names log nothing above ERROR.
  bool has_global = std::any_of(filter.directives_.begin(), filter.directives_.end(),
                                [](const Directive& d) { return d.target.empty(); });
  if (!has_global) filter.directives_.push_back({"", Level::error});
  return filter;
}

bool Filter::admits(Level level, std::string_view target) const {
  if (level == Level::off) return false;
  const Directive* best = nullptr;
  for (const auto& directive : directives_) {
    if (!covers(directive.target, target)) continue;
    // Longest target wins, and ">=" lets a later directive of equal length win. So "info,debug"
    // acts as global debug, and for "warn,vyk_zelt::net=trace" the target "vyk_zelt::net::http"
    // gets trace.
    if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
  }
  return best != nullptr && static_cast<int>(level) <= static_cast<int>(best->level);
}

}  // namespace vyk::log
