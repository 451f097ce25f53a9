// AMD adapters through AMD's display library (ADL) on Windows: the library
// is loaded, asked for each adapter's performance-log sensor block and
// unloaded again on every read. The block decoding and the call sequence are
// pure over the resolved entry points, so they are built and tested
// everywhere. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gpu_sources.hpp"

namespace vyk::platform::windows {

struct AdlPmLogSensor {
  std::int32_t supported;
  std::int32_t value;
};
struct AdlPmLogData {
  std::int32_t size;
  AdlPmLogSensor sensors[256];
};
static_assert(sizeof(AdlPmLogData) == 2052);

// The adapter described by a filled sensor block (slot 8 edge, 27 hot spot,
// 19 load, 15 fan, 23 power, 6 and 7 clocks). Pure.
std::optional<AmdGpu> amd_gpu_from_pmlog(const AdlPmLogData& block, std::int32_t adapter_index);

// The allocation callback handed to ADL: a zero-filled block, nullptr for a
// size below 1. The blocks are never freed. Stops the process when memory
// cannot be had.
void* adl_malloc(int size);

struct AdlEntryPoints {
  using Malloc = void* (*)(int);
  int (*create)(Malloc, int, void**) = nullptr;
  int (*destroy)(void*) = nullptr;
  int (*adapter_count)(void*, int*) = nullptr;
  int (*query_pmlog)(void*, int, AdlPmLogData*) = nullptr;
};

// With the entry points resolved: creates a context, reads every adapter and
// destroys the context again.
AmdReadResult read_adl_adapters(const AdlEntryPoints& adl);

// The whole ADL read: loads the library, resolves the entry points, reads,
// and unloads it.
AmdReadResult read_amd_through_adl(const std::string& file_name = "atiadlxx.dll");

}  // namespace vyk::platform::windows
