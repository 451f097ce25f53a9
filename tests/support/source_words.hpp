// How the log lines of the system the tests run on call its
// sources: Linux reads sysfs, /proc and hwmon; Windows asks WMI.
#pragma once

#include <string>

namespace vyk::testing {

struct SourceWords {
  std::string zone_query;   // "{} daemon primed at"
  std::string zone_cache;   // "{} cache returned"
  std::string zone_class;   // what a rig without zones does not expose
  std::string zone_items;   // what the zone query counts
  std::string components;   // the component temperatures' source
  std::string clock_query;  // the CPU-clock fallback
  std::string gpu_query;    // GPU detection
};

#ifdef _WIN32
inline const SourceWords kSourceWords{"WMI", "wmi", "MSAcpi_ThermalZoneTemperature", "lines", "components",
                                      "WMI", "WMI"};
#else
inline const SourceWords kSourceWords{"thermal-zone", "thermal-zone", "/sys/class/thermal", "zones", "hwmon",
                                      "cpuinfo",      "sysfs"};
#endif

}  // namespace vyk::testing
