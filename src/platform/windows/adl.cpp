/*
 * Turns the per-adapter performance-log blocks of AMD's display library into AmdGpu readings, and
 * drives the call sequence around them. read_amd_through_adl resolves four exported entry points
 * from the loaded library into an AdlEntryPoints and hands them to read_adl_adapters. That
 * function creates a context with adl_malloc as its allocator, counts the adapters, queries each
 * adapter's block and decodes it through amd_gpu_from_pmlog. AdlContext ties the context's
 * destruction to scope, so every return after creation calls destroy before the library unloads.
 */
#include "platform/windows/adl.hpp"

#include <cstdlib>
#include <cstring>

#include "platform/library.hpp"

namespace vyk::platform::windows {
namespace {

// These are indices into the block's 256-entry sensor array; all of them are below 256, so slot()
// stays inside it.
constexpr int kSlotGraphicsClock = 6;
constexpr int kSlotMemoryClock = 7;
constexpr int kSlotEdge = 8;
constexpr int kSlotFan = 15;
constexpr int kSlotLoad = 19;
constexpr int kSlotPower = 23;
constexpr int kSlotHotspot = 27;

// A slot counts only when its supported flag is nonzero, and its integer value is passed on
// unscaled: a value of 65 in the edge slot becomes 65.0.
std::optional<double> slot(const AdlPmLogData& block, int index) {
  const auto& sensor = block.sensors[index];
  if (sensor.supported == 0) return std::nullopt;
  return static_cast<double>(sensor.value);
}

// Destroys the context when the read ends, whichever way.
class AdlContext {
 public:
  // The guard keeps a reference to the entry points, so they must outlive it; here both live in
  // read_adl_adapters' frame.
  AdlContext(const AdlEntryPoints& adl, void* context) : adl_(adl), context_(context) {}
  ~AdlContext() { adl_.destroy(context_); }
  // A copy would destroy the same context twice.
  AdlContext(const AdlContext&) = delete;
  AdlContext& operator=(const AdlContext&) = delete;
  void* get() const { return context_; }

 private:
  const AdlEntryPoints& adl_;
  void* context_;
};

}  // namespace

// Each reading stays nullopt when its slot is unsupported; amd_gpu_from_readings decides whether
// the adapter is kept at all.
std::optional<AmdGpu> amd_gpu_from_pmlog(const AdlPmLogData& block, std::int32_t adapter_index) {
  AmdRawReadings raw;
  raw.edge_c = slot(block, kSlotEdge);
  raw.hotspot_c = slot(block, kSlotHotspot);
  raw.utilization_pct = slot(block, kSlotLoad);
  raw.fan_pct = slot(block, kSlotFan);
  raw.power_w = slot(block, kSlotPower);
  raw.graphics_clock_mhz = slot(block, kSlotGraphicsClock);
  raw.memory_clock_mhz = slot(block, kSlotMemoryClock);
  return amd_gpu_from_readings(raw, adapter_index);
}

// The library passes sizes as int, so zero and negative sizes return nullptr instead of being cast
// to a huge size_t.
void* adl_malloc(int size) {
  if (size < 1) return nullptr;
  void* block = std::calloc(static_cast<std::size_t>(size), 1);
  if (block == nullptr) std::abort();  // ADL has no way to hear of the failure
  return block;
}

AmdReadResult read_adl_adapters(const AdlEntryPoints& adl) {
  void* raw_context = nullptr;
  // A nonzero status and a null context both count as failure; no guard exists yet, so nothing is
  // destroyed on this path.
  if (adl.create(adl_malloc, 1, &raw_context) != 0 || raw_context == nullptr) {
    return Error("ADL2_Main_Control_Create failed");
  }
  // From here on, every return destroys the context, including the error returns.
  AdlContext context(adl, raw_context);

  int count = 0;
  // A zero or negative count is treated like a failed call.
  if (adl.adapter_count(context.get(), &count) != 0 || count < 1) return Error("no ADL adapters");

  std::vector<AmdGpu> gpus;
  for (int index = 0; index < count; ++index) {
    // The block is zeroed before each query, so a slot the library leaves unwritten reads as
    // unsupported rather than as indeterminate memory.
    AdlPmLogData block;
    std::memset(&block, 0, sizeof block);
    // An adapter whose query fails is skipped, not fatal; the loop index is also the adapter index
    // that is reported.
    if (adl.query_pmlog(context.get(), index, &block) != 0) continue;
    if (auto gpu = amd_gpu_from_pmlog(block, index)) gpus.push_back(*gpu);
  }
  // This is an error only when no adapter gave a reading, for example when all three of three
  // adapters fail their query.
  if (gpus.empty()) return Error("ADL returned no adapter with a plausible temperature");
  return gpus;
}

AmdReadResult read_amd_through_adl(const std::string& file_name) {
  auto opened = SharedLibrary::open(file_name);
  if (!opened) return Error("load " + file_name + ": " + opened.error().message());
  const SharedLibrary& library = *opened;

  AdlEntryPoints adl;
  // Each entry point is resolved by its exported name. The first one missing ends the read with
  // that name in the error, and no library function has been called by then.
  auto create = library.symbol<int(AdlEntryPoints::Malloc, int, void**)>("ADL2_Main_Control_Create");
  if (!create) return Error("ADL2_Main_Control_Create: " + create.error().message());
  adl.create = *create;
  auto destroy = library.symbol<int(void*)>("ADL2_Main_Control_Destroy");
  if (!destroy) return Error("ADL2_Main_Control_Destroy: " + destroy.error().message());
  adl.destroy = *destroy;
  auto adapter_count = library.symbol<int(void*, int*)>("ADL2_Adapter_NumberOfAdapters_Get");
  if (!adapter_count) return Error("ADL2_Adapter_NumberOfAdapters_Get: " + adapter_count.error().message());
  adl.adapter_count = *adapter_count;
  auto query_pmlog = library.symbol<int(void*, int, AdlPmLogData*)>("ADL2_New_QueryPMLogData_Get");
  if (!query_pmlog) return Error("ADL2_New_QueryPMLogData_Get: " + query_pmlog.error().message());
  adl.query_pmlog = *query_pmlog;
  // The context is destroyed inside; the library unloads when `opened` goes.
  return read_adl_adapters(adl);
}

}  // namespace vyk::platform::windows
