// The legacy clean-up over a miner folder nested LEVELS deep (default
// 8,000), built inside FOLDER (default the temporary folder): how long
// removing it takes and how much the process's peak resident memory grew.
// The file system's own cost of a deep rmdir shows too: on a tmpfs such as
// /dev/shm it is small, on a journalled disk it can be most of the time.
//
// Usage: cleanup_depth_bench [LEVELS] [FOLDER]. Prints one JSON line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/legacy_cleanup.hpp"
#include "log/logging.hpp"
#include "support/peak_memory.hpp"

namespace {

using vyk::bench::peak_resident_kib;

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int levels = argc > 1 ? std::atoi(argv[1]) : 8000;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (base / "vyk-cleanup-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path data = fs::path(pattern) / "VYK Zelt";
  fs::create_directories(data / "miner");
  int fd = ::open((data / "miner").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < levels && fd >= 0; ++level) {
    if (::mkdirat(fd, "d", 0700) != 0) return 1;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return 1;
  ::close(fd);
  vyk::log::configure(*vyk::log::Filter::parse("off"), false);

  const long before = peak_resident_kib();
  const auto started = std::chrono::steady_clock::now();
  const auto removed = vyk::app::remove_legacy_items(data);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long after = peak_resident_kib();
  std::printf("{\"levels\":%d,\"folder\":\"%s\",\"removed\":%llu,\"seconds\":%.3f,\"peak_rss_growth_kib\":%ld}\n",
              levels, base.c_str(), static_cast<unsigned long long>(removed), seconds, after - before);
  fs::remove_all(fs::path(pattern));
  return removed == 1 ? 0 : 1;
}
