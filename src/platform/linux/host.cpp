/*
 * Reads Linux host facts: whole small files, memory totals from /proc/meminfo, the host name and
 * the time since boot. The meminfo reader accepts any root so that a fixture tree can stand in for
 * "/".
 */
#include "platform/linux/host.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>

#include "text/split.hpp"

namespace vyk::platform {
namespace {

// Upper bound on a read file, so that an endless or huge pseudo-file cannot exhaust memory.
constexpr std::size_t kMaxSmallFile = 16 * 1024 * 1024;

// Takes the number after the colon, skipping spaces and tabs. "MemTotal:   16384 kB" gives 16384,
// and no colon or no digits gives 0.
std::uint64_t meminfo_value_kib(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view rest = line.substr(colon + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::uint64_t value = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return value;
}

}  // namespace

// Reads in 8 KiB chunks until end of file instead of trusting the reported size, which /proc files
// report as 0. EINTR is retried, and any other read error yields nullopt.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  std::array<char, 8192> buffer;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
    // Checked after each append, so the read stops once the text passes 16 MiB; such a file yields
    // nullopt, never a truncated text.
    if (content.size() > kMaxSmallFile) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return content;
}

std::optional<std::string> read_host_name() {
  // One byte larger, with the last byte forced to NUL, because gethostname need not terminate a
  // name that fills the buffer.
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (::gethostname(buffer.data(), buffer.size()) != 0) return std::nullopt;
  buffer.back() = '\0';
  std::string name(buffer.data());
  if (name.empty()) return std::nullopt;
  return name;
}

MemoryStatus parse_memory_status(std::string_view meminfo) {
  MemoryStatus status;
  std::uint64_t free_kib = 0;
  bool has_available = false;
  for (std::string_view line : text::split(meminfo, '\n')) {
    if (line.starts_with("MemTotal:")) {
      // meminfo values are in kB, hence the factor of 1024 to reach bytes.
      status.total_bytes = meminfo_value_kib(line) * 1024;
    } else if (line.starts_with("MemAvailable:")) {
      status.available_bytes = meminfo_value_kib(line) * 1024;
      has_available = true;
    } else if (line.starts_with("MemFree:")) {
      free_kib = meminfo_value_kib(line);
    }
  }
  // Kernels before 3.14 do not report MemAvailable.
  if (!has_available) status.available_bytes = free_kib * 1024;
  return status;
}

MemoryStatus read_memory_status(const std::filesystem::path& root) {
  auto text = read_small_file(root / "proc/meminfo");
  // An unreadable file gives an all-zero status rather than an error.
  if (!text) return {};
  return parse_memory_status(*text);
}

MemoryStatus read_memory_status() {
  return read_memory_status("/");
}

std::uint64_t read_system_uptime_seconds() {
  timespec now{};
  // CLOCK_BOOTTIME keeps counting while suspended; a failure reads as 0 seconds.
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace vyk::platform
