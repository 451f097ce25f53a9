// Processor facts of the running system: per-processor tick counters,
// current clocks, the clock fallback and the model name. Thread-safe: each
// call only reads system state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyk::platform {

// Tick counters of one logical processor since boot.
struct CpuTicks {
  unsigned id = 0;          // the processor's number
  std::uint64_t busy = 0;   // ticks not spent idle or waiting for I/O
  std::uint64_t total = 0;  // all ticks
};

// Every logical processor's counters; empty when unreadable.
std::vector<CpuTicks> read_cpu_ticks();

// The current clocks of the processors `ids` in MHz, in the same order; 0
// where the system reports none.
std::vector<std::uint64_t> read_cpu_frequencies_mhz(const std::vector<unsigned>& ids);

// The processor clock in whole MHz for systems whose processors report no
// clock of their own; nothing when unknown. Slow on some systems.
std::optional<std::uint32_t> read_cpu_clock_fallback_mhz();

// The first processor's model name as the system gives it (trimmed, valid
// UTF-8, possibly empty); nothing when the system lists no processor.
std::optional<std::string> read_cpu_model_name();

}  // namespace vyk::platform
