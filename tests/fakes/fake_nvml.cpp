// A stand-in for NVIDIA's management library, built as libnvidia-ml.so.1 for
// the tests. The scenario comes from FAKE_NVML_SCENARIO at each call:
//   two_gpus (default)  two devices; device 1 cannot read its fan
//   init_fails          nvmlInit_v2 fails
//   count_fails         nvmlDeviceGetCount_v2 fails
//   handle1_fails       three devices; no handle for device 1
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Status codes handed back to callers: success is zero, and each failing path returns one of the
// others.
constexpr int kSuccess = 0;
constexpr int kErrorUninitialized = 1;
constexpr int kErrorNotSupported = 3;
constexpr int kErrorNotFound = 6;
constexpr int kErrorArgumentVersionMismatch = 25;

// Handles given out are pointers into this array, so a handle's pointee is its device index, which
// index_of reads back.
int devices[3] = {0, 1, 2};

// The variable is read on every call, so a test may change the scenario between calls without
// reloading the library.
std::string_view scenario() {
  const char* value = std::getenv("FAKE_NVML_SCENARIO");
  return value != nullptr ? value : "two_gpus";
}

unsigned device_count() {
  // With handle1_fails, three devices are reported so that the failing index 1 sits between two
  // good ones.
  return scenario() == "handle1_fails" ? 3 : 2;
}

// Only valid for handles this library returned; any other pointer is read as an int.
int index_of(void* device) {
  return *static_cast<int*>(device);
}

// The caller passes this structure by pointer and it is filled in place, so the field order and
// types must match the caller's.
struct Memory {
  unsigned int version;
  unsigned long long total;
  unsigned long long reserved;
  unsigned long long free;
  unsigned long long used;
};

struct Utilization {
  unsigned int gpu;
  unsigned int memory;
};

}  // namespace

extern "C" {

// Default visibility keeps these symbols exported even when the library is built with hidden
// symbols.
__attribute__((visibility("default"))) int nvmlInit_v2() {
  return scenario() == "init_fails" ? kErrorUninitialized : kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetCount_v2(unsigned int* count) {
  if (scenario() == "count_fails") return kErrorUninitialized;
  *count = device_count();
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device) {
  // Outside handle1_fails, index 2 and above are not found, since only two devices exist.
  if (index >= device_count() || (scenario() == "handle1_fails" && index == 1)) return kErrorNotFound;
  *device = &devices[index];
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetHandleByPciBusId_v2(const char* bus_id, void** device) {
  // Only this one bus id resolves, and always to device 0.
  if (std::strcmp(bus_id, "0000:01:00.0") != 0) return kErrorNotFound;
  *device = &devices[0];
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetMemoryInfo_v2(void* device, Memory* memory) {
  // The real library refuses a structure without its version stamp.
  if (memory->version != (static_cast<unsigned>(sizeof(Memory)) | (2u << 24))) return kErrorArgumentVersionMismatch;
  const unsigned long long mib = 1024ull * 1024;
  // Device 0 reports 24564 MiB and any other device 8192 MiB; used is fixed, so on device 0 free
  // is 24564 - 1536.5 = 23027.5 MiB.
  memory->total = (index_of(device) == 0 ? 24564 : 8192) * mib;
  memory->used = 1536 * mib + 512 * 1024;  // 1536.5 MiB
  memory->free = memory->total - memory->used;
  memory->reserved = 0;
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetName(void* device, char* name, unsigned int length) {
  const char* text = index_of(device) == 0 ? "NVIDIA GeForce RTX 4090" : "NVIDIA GeForce GTX 1080";
  // Room for the terminating NUL is needed: "NVIDIA GeForce RTX 4090" has 23 characters, so length
  // must be at least 24, otherwise nothing is written.
  if (std::strlen(text) + 1 > length) return kErrorNotSupported;
  std::strcpy(name, text);
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetTemperature(void* device, int sensor, unsigned int* value) {
  if (sensor != 0) return kErrorNotSupported;
  *value = 60 + static_cast<unsigned>(index_of(device));
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetUtilizationRates(void* device, Utilization* utilization) {
  // The GPU figure is 40 plus the device index; the memory figure is 5 for every device.
  utilization->gpu = 40 + static_cast<unsigned>(index_of(device));
  utilization->memory = 5;
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetPowerUsage(void*, unsigned int* milliwatts) {
  *milliwatts = 215500;
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetFanSpeed_v2(void* device, unsigned int fan,
                                                                    unsigned int* value) {
  // Device 1 has no readable fan, and only fan 0 answers, so only device 0 with fan 0 gets 35.
  if (index_of(device) == 1 || fan != 0) return kErrorNotSupported;
  *value = 35;
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetClockInfo(void*, int type, unsigned int* value) {
  // Two clock types answer with fixed values; every other type is refused as not supported.
  if (type == 0) {
    *value = 2520;
  } else if (type == 2) {
    *value = 10501;
  } else {
    return kErrorNotSupported;
  }
  return kSuccess;
}

}  // extern "C"
