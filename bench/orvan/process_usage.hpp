// What a benchmark reads of its own process: open descriptors and private
// memory (to see that nothing piles up), and processor time.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vyk::bench {

inline std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count - 1;  // the iterator's own
}

// Private_Clean + Private_Dirty of the whole process, in KiB.
inline std::uint64_t private_kib() {
  std::ifstream file("/proc/self/smaps_rollup");
  std::string line;
  std::uint64_t total = 0;
  while (std::getline(file, line)) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      std::istringstream fields(line.substr(line.find(':') + 1));
      std::uint64_t kib = 0;
      fields >> kib;
      total += kib;
    }
  }
  return total;
}

// This process's processor time so far (user + system), in microseconds.
inline double process_cpu_us() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

}  // namespace vyk::bench
