// The process's peak resident memory so far, in KiB (VmHWM of
// /proc/self/status), or -1 when it cannot be read.
#pragma once

#include <fstream>
#include <string>

namespace vyk::bench {

inline long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace vyk::bench
