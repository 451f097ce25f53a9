/*
 * Reads processor data from files under a given root. These are the per-processor tick counts of
 * proc/stat, each processor's current clock from cpufreq scaling_cur_freq, and the first
 * processor's block of proc/cpuinfo for the model name. Parsing is kept in pure functions separate
 * from file reading, and the rootless functions at the end pass "/". An unreadable file gives an
 * empty list, 0 or an empty text rather than an error.
 */
#include "platform/linux/cpu.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "json/utf8.hpp"
#include "platform/linux/host.hpp"
#include "text/split.hpp"

namespace vyk::platform {
namespace {

// Reads the next unsigned field, skipping spaces; false at the end.
bool next_number(std::string_view& text, std::uint64_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stops at anything that is not a decimal digit, such as the end of a line's numbers.
  if (error != std::errc{}) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

std::vector<CpuTicks> parse_cpu_ticks(std::string_view proc_stat) {
  std::vector<CpuTicks> cpus;
  for (std::string_view line : text::split(proc_stat, '\n')) {
    // A digit must follow "cpu", which skips the aggregate "cpu " line.
    if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') {
      line.remove_prefix(3);
      unsigned id = 0;
      auto [id_end, error] = std::from_chars(line.data(), line.data() + line.size(), id);
      if (error == std::errc{}) {
        line.remove_prefix(static_cast<std::size_t>(id_end - line.data()));
        // user nice system idle iowait irq softirq steal; guest time is
        // already part of user and nice.
        std::array<std::uint64_t, 8> fields{};
        std::size_t count = 0;
        while (count < fields.size() && next_number(line, fields[count])) ++count;
        // At least the idle field must be present.
        if (count >= 4) {
          std::uint64_t total = 0;
          for (std::size_t i = 0; i < count; ++i) total += fields[i];
          // iowait counts as idle. With only four fields, fields[4] is still 0 from the
          // value-initialised array. For "cpu0 10 0 5 80 5" the total is 100, idle is 85 and busy
          // is 15.
          const std::uint64_t idle = fields[3] + fields[4];
          cpus.push_back({id, total - idle, total});
        }
      }
    }
  }
  return cpus;
}

std::vector<CpuTicks> read_cpu_ticks(const std::filesystem::path& root) {
  auto text = read_small_file(root / "proc/stat");
  if (!text) return {};
  return parse_cpu_ticks(*text);
}

std::uint64_t read_cpu_frequency_mhz(unsigned id, const std::filesystem::path& root) {
  auto text =
      read_small_file(root / "sys/devices/system/cpu" / ("cpu" + std::to_string(id)) / "cpufreq/scaling_cur_freq");
  if (!text) return 0;
  std::uint64_t khz = 0;
  // from_chars stops at the trailing newline. Text without leading digits reads as 0.
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), khz);
  if (error != std::errc{}) return 0;
  // kHz to MHz, truncated: 2400000 gives 2400.
  return khz / 1000;
}

std::vector<std::uint64_t> read_cpu_frequencies_mhz(const std::vector<unsigned>& ids,
                                                    const std::filesystem::path& root) {
  std::vector<std::uint64_t> frequencies(ids.size(), 0);
  if (ids.empty()) return frequencies;
  frequencies[0] = read_cpu_frequency_mhz(ids[0], root);
  // Only when the first processor has no clock is the policy folder checked. This spares reading
  // every processor on systems with no cpufreq.
  if (frequencies[0] == 0) {
    // A processor has a clock only through a frequency policy; without any
    // policy there is nothing to read.
    bool any_policy = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root / "sys/devices/system/cpu/cpufreq", error), end;
         !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with("policy")) {
        any_policy = true;
        break;
      }
    }
    if (!any_policy) return frequencies;
  }
  for (std::size_t i = 1; i < ids.size(); ++i) frequencies[i] = read_cpu_frequency_mhz(ids[i], root);
  return frequencies;
}

std::string read_first_processor_info(const std::filesystem::path& root) {
  const std::string path = (root / "proc/cpuinfo").string();
  // Opened directly so reading can stop after the first block instead of taking the whole file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  // About one processor's block per read.
  std::array<char, 2048> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A read cut short by a signal is retried; 0 or an error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The search starts one character back so a "\n\n" split across two reads is still found.
    const std::size_t searched_from = text.size() > 0 ? text.size() - 1 : 0;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    auto block_end = text.find("\n\n", searched_from);
    if (block_end != std::string::npos) {
      // Keeps the block's last newline and drops the empty line.
      text.resize(block_end + 1);
      break;
    }
    // The 1 MiB cap ends reading of a text that has no empty line.
    if (text.size() > 1024 * 1024) break;
  }
  ::close(fd);
  return text;
}

std::string read_cpu_info_text(const std::filesystem::path& root) {
  return read_small_file(root / "proc/cpuinfo").value_or(std::string{});
}

std::optional<std::string> parse_cpu_model_name(std::string_view cpuinfo) {
  bool processor_seen = false;
  for (std::string_view line : text::split(cpuinfo, '\n')) {
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view key = text::trim(line.substr(0, colon), text::Space::ascii);
      if (key == "processor") {
        // The next processor's block starts: the first one had no model.
        if (processor_seen) return std::string{};
        processor_seen = true;
      } else if (key == "model name") {
        // The value is made valid UTF-8 before it is returned.
        return json::to_valid_utf8(text::trim(line.substr(colon + 1), text::Space::ascii));
      }
    }
  }
  // No processor key at all gives nothing, unlike a processor without a model.
  if (!processor_seen) return std::nullopt;
  return std::string{};
}

std::vector<CpuTicks> read_cpu_ticks() {
  return read_cpu_ticks("/");
}

std::vector<std::uint64_t> read_cpu_frequencies_mhz(const std::vector<unsigned>& ids) {
  return read_cpu_frequencies_mhz(ids, "/");
}

std::optional<std::string> read_cpu_model_name() {
  return parse_cpu_model_name(read_first_processor_info("/"));
}

}  // namespace vyk::platform
