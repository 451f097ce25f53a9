// How log lines call this platform's sources, so texts that
// describe the platform name what is actually used on it. Each platform's
// folder defines them (Windows keeps the words of its WMI queries).
#pragma once

#include <string_view>

namespace vyk::platform {

struct SourceNames {
  std::string_view thermal_zone_query;   // the thermal-zone query, as in "{} daemon primed at"
  std::string_view thermal_zone_cache;   // its cache, as in "{} cache returned"
  std::string_view thermal_zone_class;   // what a rig without zones does not expose
  std::string_view thermal_zone_items;   // what the query's count counts
  std::string_view cpu_clock_query;      // the CPU-clock fallback's query
  std::string_view gpu_detection;        // what GPU detection asks
  std::string_view app_identity;         // the application identity, as in "{} set: ..."
  std::string_view app_identity_use;     // what the identity groups the windows by
  std::string_view app_identity_setter;  // the call that sets it, as in "{} failed: ..."
};

extern const SourceNames kSourceNames;

}  // namespace vyk::platform
