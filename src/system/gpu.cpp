/*
 * Finds the rig's graphics adapter through `GpuAdapterQueries` and turns the answer into a
 * `GpuInfo` record. `attempt` asks for the adapter and then, by model name, for a more exact
 * memory size. `detect` runs attempts under the mutex, keeps the first success behind an atomic
 * pointer for lock-free reads, and on failure stores the failure time. Later calls inside the
 * back-off get the failed record without querying. `detect_without_waiting` never queries itself:
 * it hands `detect` to a source lane and uses a flag so that only one attempt is outstanding at a
 * time.
 */
#include "system/gpu.hpp"

#include "log/logging.hpp"
#include "platform/source_names.hpp"
#include "platform/sources.hpp"
#include "system/byte_units.hpp"
#include "text/ascii_case.hpp"
#include "text/split.hpp"

namespace vyk::system {
namespace {

constexpr std::string_view kFailedModel = "(detection failed)";
constexpr std::uint32_t kLargestRegistryMb = 0xFFFFF;
constexpr std::uint16_t kNvidiaPciVendor = 0x10de;
constexpr std::uint16_t kAmdPciVendor = 0x1002;
constexpr std::uint16_t kIntelPciVendor = 0x8086;

std::uint32_t bytes_to_mb(std::uint64_t bytes) {
  // Whole MiB with the remainder dropped, so a size just under a MiB boundary rounds down.
  return static_cast<std::uint32_t>(bytes / kMebibyte);
}

}  // namespace

records::GpuInfo failed_gpu_info() {
  records::GpuInfo info;
  info.vendor = records::GpuVendor::unknown;
  info.model = std::string(kFailedModel);
  info.vram_mb = 0;
  info.driver_version = std::nullopt;
  return info;
}

records::GpuVendor classify_gpu_vendor(std::string_view model, std::optional<std::uint16_t> pci_vendor_id) {
  const std::string name = text::ascii_upper(model);
  // The order of the tests decides mixed cases: an Intel PCI id on a model named "GeForce" still
  // gives nvidia, and "AMD Radeon" gives amd.
  if (pci_vendor_id == kNvidiaPciVendor || text::contains(name, "NVIDIA") || text::contains(name, "GEFORCE")) {
    return records::GpuVendor::nvidia;
  }
  if (pci_vendor_id == kAmdPciVendor || text::contains(name, "AMD") || text::contains(name, "RADEON"))
    return records::GpuVendor::amd;
  if (pci_vendor_id == kIntelPciVendor || text::contains(name, "INTEL")) return records::GpuVendor::intel;
  return records::GpuVendor::unknown;
}

records::GpuInfo gpu_info_from(const platform::GpuAdapter& adapter) {
  records::GpuInfo info;
  info.model = adapter.name;
  info.vram_mb = bytes_to_mb(adapter.memory_bytes);
  info.driver_version = adapter.driver_version;
  info.vendor = classify_gpu_vendor(adapter.name, adapter.pci_vendor_id);
  return info;
}

std::optional<std::uint32_t> exact_memory_mb(std::uint64_t bytes) {
  const std::uint64_t mb = bytes / kMebibyte;
  // Zero or less than one MiB of bytes gives nothing, so the first query's size stays in use.
  if (mb < 1 || mb > kLargestRegistryMb) return std::nullopt;
  return static_cast<std::uint32_t>(mb);
}

bool is_failed_detection(const records::GpuInfo& info) {
  // The record from `failed_gpu_info` passes this test too, so a failed attempt is recognised
  // whichever way it was built.
  return info.vendor == records::GpuVendor::unknown && (info.model.empty() || info.model == kFailedModel);
}

records::GpuInfo GpuDetector::detect() {
  // The acquire load pairs with the release store below, so a non-null pointer always points at a
  // fully built record; once set, the pointer never changes.
  if (const auto* detected = detected_.load(std::memory_order_acquire)) return *detected;

  std::lock_guard lock(mutex_);
  if (failed_at_ && clock_.now() - *failed_at_ < kRetryAfter) return failed_gpu_info();

  records::GpuInfo info = attempt();
  if (is_failed_detection(info)) {
    failed_at_ = clock_.now();
    // The same deadline is kept in raw ticks so that `detect_without_waiting` can check the
    // back-off without taking the mutex.
    retry_from_ = (*failed_at_ + kRetryAfter).time_since_epoch().count();
    return failed_gpu_info();
  }
  failed_at_.reset();
  // A caller that waited on the lock while another caller succeeded still runs its own attempt,
  // but only the first success is stored and answered.
  if (detected_storage_ == nullptr) {
    detected_storage_ = std::make_unique<const records::GpuInfo>(std::move(info));
    detected_.store(detected_storage_.get(), std::memory_order_release);
  }
  return *detected_storage_;
}

records::GpuInfo GpuDetector::detect_without_waiting(const SourceLane::Source& source) {
  if (const auto* detected = detected_.load(std::memory_order_acquire)) return *detected;
  if (clock_.now().time_since_epoch().count() < retry_from_) return failed_gpu_info();
  // The exchange lets only one hand-over through. `hand_back` clears the flag whether the lane
  // runs the call, writes it off, or `run` throws.
  if (!attempt_handed_over_.exchange(true)) {
    const auto hand_back = [this] { attempt_handed_over_ = false; };
    try {
      source.run(
          [this, hand_back]() -> SourceLane::Answer {
            // The result is ignored here; `detect` itself stores a success or the failure time,
            // and a later call reads that state.
            detect();
            return hand_back;
          },
          hand_back);
    } catch (...) {
      hand_back();
      throw;
    }
  }
  // This call answers the failed record even when it has just handed over an attempt.
  return failed_gpu_info();
}

std::optional<records::GpuInfo> GpuDetector::detected() const {
  if (const auto* detected = detected_.load(std::memory_order_acquire)) return *detected;
  return std::nullopt;
}

records::GpuInfo GpuDetector::attempt() {
  auto adapter = queries_.find_adapter();
  if (!adapter) {
    log::warn(kGpuLogTarget, "GPU detection via {} failed; returning unknown", platform::kSourceNames.gpu_detection);
    return failed_gpu_info();
  }
  records::GpuInfo info = gpu_info_from(*adapter);
  // The second query runs only when there is a model name, and its size replaces the first one
  // only when `exact_memory_mb` accepts it.
  if (!info.model.empty()) {
    if (auto bytes = queries_.adapter_memory_bytes(info.model)) {
      if (auto mb = exact_memory_mb(*bytes)) info.vram_mb = *mb;
    }
  }
  return info;
}

}  // namespace vyk::system
