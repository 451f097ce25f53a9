// How the log lines and thread names of the system the tests run on call its
// sources: Linux reads sysfs, /proc and hwmon; Windows asks WMI.
#pragma once

#include <string>

namespace vyk::testing {

struct SourceWords {
  std::string zone_query;    // "{} daemon primed at"
  std::string zone_cache;    // "{} cache returned"
  std::string zone_class;    // what a rig without zones does not expose
  std::string zone_items;    // what the zone query counts
  std::string components;    // the component temperatures' source
  std::string clock_query;   // the CPU-clock fallback
  std::string gpu_query;     // GPU detection
  std::string temp_thread;   // the CPU temperature daemon's thread
  std::string clock_thread;  // the CPU clock daemon's thread
};

#ifdef _WIN32
inline const SourceWords kSourceWords{"WMI",
                                      "wmi",
                                      "MSAcpi_ThermalZoneTemperature",
                                      "lines",
                                      "components",
                                      "WMI",
                                      "WMI",
                                      "vyk-cpu-temp-wmi",
                                      "vyk-cpu-freq-wmi"};
#else
inline const SourceWords kSourceWords{"thermal-zone", "thermal-zone", "/sys/class/thermal", "zones",       "hwmon",
                                      "cpuinfo",      "sysfs",        "vyk-cpu-temp",       "vyk-cpu-freq"};
#endif

}  // namespace vyk::testing
