// The processor readers of Linux: /proc/stat, the cpufreq folders under
// /sys and /proc/cpuinfo. Every reader takes the file-system root it reads
// under ("/" in the program, a fixture tree in tests). Thread-safe: each call
// only reads files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu.hpp"

namespace vyk::platform {

// The per-processor lines of a /proc/stat text, in order. Pure.
std::vector<CpuTicks> parse_cpu_ticks(std::string_view proc_stat);

std::vector<CpuTicks> read_cpu_ticks(const std::filesystem::path& root);

// The current clock of processor `id` in MHz, 0 when the system does not
// report one.
std::uint64_t read_cpu_frequency_mhz(unsigned id, const std::filesystem::path& root);

// The current clocks of the processors `ids`, in the same order. When the
// first has no clock and the system has no frequency policy at all, every
// processor reads 0 without asking each one.
std::vector<std::uint64_t> read_cpu_frequencies_mhz(const std::vector<unsigned>& ids,
                                                    const std::filesystem::path& root);

// The processor information text (/proc/cpuinfo); empty when unreadable.
std::string read_cpu_info_text(const std::filesystem::path& root);

// The start of that text up to the end of the first processor's block (the
// first empty line), or all of it when it has none. The system writes this
// text one processor at a time, so a reader that needs only the first
// processor stops early.
std::string read_first_processor_info(const std::filesystem::path& root);

// The first processor's "model name" of a /proc/cpuinfo text, trimmed
// (possibly empty); nothing when the text lists no processor. Pure.
std::optional<std::string> parse_cpu_model_name(std::string_view cpuinfo);

}  // namespace vyk::platform
