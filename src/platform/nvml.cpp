/*
 * Binds NVIDIA's management library at run time. Nvml::load opens the shared library, fills an
 * EntryPoints table of function pointers and calls nvmlInit_v2, and each reading then calls
 * through that table. Three entry points are required and make load fail when absent. The others
 * may stay null, so each reading checks its pointer and answers nullopt. NvmlHandle::get runs the
 * load once under std::call_once and keeps either the Nvml or a null pointer.
 */
#include "platform/nvml.hpp"

#include <fmt/format.h>

#include <cstring>

#include "log/logging.hpp"

namespace vyk::platform {
namespace {

// The NVIDIA telemetry log target, where the library's outcome is told.
constexpr std::string_view kNvmlLogTarget = "vyk_zelt_lib::system::telemetry";

using Return = int;  // nvmlReturn_t; 0 is success
constexpr Return kSuccess = 0;

// Buffer size handed to nvmlDeviceGetName; name() also stops at this length.
constexpr unsigned kNameBufferSize = 96;
constexpr int kTemperatureSensorGpu = 0;

}  // namespace

// Defined only in this file; the header declares it without its members, so the library's
// signatures stay out of it.
struct Nvml::EntryPoints {
  // The library's structures that are read.
  struct NvmlMemoryV2 {
    // The library fills this structure by pointer, so field order and widths must stay as they
    // are; version is input to the call.
    unsigned int version;
    unsigned long long total;
    unsigned long long reserved;
    unsigned long long free;
    unsigned long long used;
  };
  struct NvmlUtilization {
    // Only gpu is passed on by gpu_utilization_pct.
    unsigned int gpu;
    unsigned int memory;
  };

  // A pointer stays null when load did not find its symbol. Only init, device_count and by_index
  // are certain to be set.
  Return (*init)() = nullptr;
  Return (*device_count)(unsigned int*) = nullptr;
  Return (*by_index)(unsigned int, Device*) = nullptr;
  Return (*by_pci_bus_id)(const char*, Device*) = nullptr;
  Return (*memory)(Device, NvmlMemoryV2*) = nullptr;
  Return (*name)(Device, char*, unsigned int) = nullptr;
  Return (*temperature)(Device, int, unsigned int*) = nullptr;
  Return (*utilization)(Device, NvmlUtilization*) = nullptr;
  Return (*power)(Device, unsigned int*) = nullptr;
  Return (*fan)(Device, unsigned int, unsigned int*) = nullptr;
  Return (*clock)(Device, int, unsigned int*) = nullptr;
};

namespace {

using NvmlMemoryV2 = Nvml::EntryPoints::NvmlMemoryV2;
using NvmlUtilization = Nvml::EntryPoints::NvmlUtilization;
// The structure's size and version 2 in the top byte, as the library checks it.
constexpr unsigned int kMemoryV2Version = static_cast<unsigned int>(sizeof(NvmlMemoryV2)) | (2u << 24);
// Pins the layout: a 4-byte version, 4 bytes of padding, then four 8-byte fields, 4+4+32 = 40.
// kMemoryV2Version is therefore 40 | 0x02000000 = 0x02000028.
static_assert(sizeof(NvmlMemoryV2) == 40);

}  // namespace

Result<std::unique_ptr<Nvml>> Nvml::load(const std::string& file_name) {
  auto opened = SharedLibrary::open(file_name);
  if (!opened) return opened.error();
  SharedLibrary library = std::move(opened).value();

  auto entry = std::make_unique<EntryPoints>();
  // These three lookups must succeed; a missing one returns its error before anything in the
  // library is called.
  auto init = library.symbol<Return()>("nvmlInit_v2");
  if (!init) return init.error();
  entry->init = *init;
  auto device_count = library.symbol<Return(unsigned int*)>("nvmlDeviceGetCount_v2");
  if (!device_count) return device_count.error();
  entry->device_count = *device_count;
  auto by_index = library.symbol<Return(unsigned int, Device*)>("nvmlDeviceGetHandleByIndex_v2");
  if (!by_index) return by_index.error();
  entry->by_index = *by_index;
  // The readings are optional: a library without one leaves that reading out.
  entry->by_pci_bus_id =
      library.symbol<Return(const char*, Device*)>("nvmlDeviceGetHandleByPciBusId_v2").value_or(nullptr);
  entry->memory = library.symbol<Return(Device, NvmlMemoryV2*)>("nvmlDeviceGetMemoryInfo_v2").value_or(nullptr);
  entry->name = library.symbol<Return(Device, char*, unsigned int)>("nvmlDeviceGetName").value_or(nullptr);
  entry->temperature = library.symbol<Return(Device, int, unsigned int*)>("nvmlDeviceGetTemperature").value_or(nullptr);
  entry->utilization =
      library.symbol<Return(Device, NvmlUtilization*)>("nvmlDeviceGetUtilizationRates").value_or(nullptr);
  entry->power = library.symbol<Return(Device, unsigned int*)>("nvmlDeviceGetPowerUsage").value_or(nullptr);
  entry->fan =
      library.symbol<Return(Device, unsigned int, unsigned int*)>("nvmlDeviceGetFanSpeed_v2").value_or(nullptr);
  entry->clock = library.symbol<Return(Device, int, unsigned int*)>("nvmlDeviceGetClockInfo").value_or(nullptr);

  // init runs only after every lookup, so a library lacking a required symbol is never
  // initialised. On failure the library object goes out of scope here.
  const Return initialised = entry->init();
  if (initialised != kSuccess) return Error(fmt::format("nvmlInit_v2 returned {}", initialised));
  // Nvml takes both the library and its table, keeping the pointers together with the library they
  // came from.
  return std::make_unique<Nvml>(std::move(library), std::move(entry));
}

Nvml::Nvml(SharedLibrary library, std::unique_ptr<EntryPoints> entry_points)
    : library_(std::move(library)), entry_(std::move(entry_points)) {}

Nvml::~Nvml() = default;

std::optional<unsigned> Nvml::device_count() const {
  unsigned int count = 0;
  // No null check is needed: load refused any library without this entry point.
  if (entry_->device_count(&count) != kSuccess) return std::nullopt;
  return count;
}

std::optional<Nvml::Device> Nvml::device_by_index(unsigned index) const {
  Device device = nullptr;
  if (entry_->by_index(index, &device) != kSuccess) return std::nullopt;
  return device;
}

std::optional<Nvml::Device> Nvml::device_by_pci_bus_id(const std::string& pci_bus_id) const {
  Device device = nullptr;
  // Unlike the index lookup, this entry point is optional; without it every address answers
  // nullopt.
  if (entry_->by_pci_bus_id == nullptr || entry_->by_pci_bus_id(pci_bus_id.c_str(), &device) != kSuccess) {
    return std::nullopt;
  }
  return device;
}

std::optional<NvmlMemory> Nvml::memory(Device device) const {
  NvmlMemoryV2 memory{};
  memory.version = kMemoryV2Version;
  if (entry_->memory == nullptr || entry_->memory(device, &memory) != kSuccess) return std::nullopt;
  // Only total and used are passed on; reserved and free are dropped.
  return NvmlMemory{memory.total, memory.used};
}

std::optional<std::string> Nvml::name(Device device) const {
  char buffer[kNameBufferSize] = {};
  if (entry_->name == nullptr || entry_->name(device, buffer, kNameBufferSize) != kSuccess) return std::nullopt;
  // strnlen bounds the copy, so a name filling all 96 bytes without a terminator still gives a
  // 96-character string.
  return std::string(buffer, strnlen(buffer, kNameBufferSize));
}

std::optional<unsigned> Nvml::gpu_temperature_c(Device device) const {
  unsigned int value = 0;
  // The sensor index kTemperatureSensorGpu is passed on as is.
  if (entry_->temperature == nullptr || entry_->temperature(device, kTemperatureSensorGpu, &value) != kSuccess) {
    return std::nullopt;
  }
  return value;
}

std::optional<unsigned> Nvml::gpu_utilization_pct(Device device) const {
  NvmlUtilization utilization{};
  if (entry_->utilization == nullptr || entry_->utilization(device, &utilization) != kSuccess) return std::nullopt;
  return utilization.gpu;
}

std::optional<unsigned> Nvml::power_mw(Device device) const {
  unsigned int value = 0;
  if (entry_->power == nullptr || entry_->power(device, &value) != kSuccess) return std::nullopt;
  return value;
}

std::optional<unsigned> Nvml::fan_speed_pct(Device device, unsigned fan) const {
  unsigned int value = 0;
  if (entry_->fan == nullptr || entry_->fan(device, fan, &value) != kSuccess) return std::nullopt;
  return value;
}

std::optional<unsigned> Nvml::clock_mhz(Device device, unsigned clock_type) const {
  unsigned int value = 0;
  // clock_type is passed through unchecked; a type the library rejects answers nullopt.
  if (entry_->clock == nullptr || entry_->clock(device, static_cast<int>(clock_type), &value) != kSuccess) {
    return std::nullopt;
  }
  return value;
}

const Nvml* NvmlHandle::get() {
  // Concurrent first callers wait until the load finishes. A failed load is never retried, and
  // every later call gets nullptr.
  std::call_once(once_, [this] {
    auto loaded = Nvml::load(file_name_);
    if (loaded) {
      nvml_ = std::move(loaded).value();
      log::info(kNvmlLogTarget, "NVML loaded — NVIDIA telemetry is read in-process");
    } else {
      log::debug(kNvmlLogTarget, "NVML unavailable ({}); nvidia-smi fallback in use", loaded.error().message());
    }
  });
  // nvml_ is written only inside call_once, so the pointer returned stays valid as long as the
  // handle lives.
  return nvml_.get();
}

}  // namespace vyk::platform
