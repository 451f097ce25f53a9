#include "system/gpu.hpp"

#include "log/logging.hpp"
#include "platform/source_names.hpp"
#include "platform/sources.hpp"
#include "system/byte_units.hpp"
#include "text/ascii_case.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::system {
namespace {

constexpr std::string_view kFailedModel = "(detection failed)";
constexpr std::uint32_t kLargestRegistryMb = 0xFFFFF;

std::uint32_t bytes_to_mb(std::uint64_t bytes) {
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

records::GpuVendor classify_gpu_vendor(std::string_view model, std::string_view pnp_device_id) {
  const std::string pnp = text::ascii_upper(pnp_device_id);
  const std::string name = text::ascii_upper(model);
  if (text::contains(pnp, "VEN_10DE") || text::contains(name, "NVIDIA") || text::contains(name, "GEFORCE")) {
    return records::GpuVendor::nvidia;
  }
  if (text::contains(pnp, "VEN_1002") || text::contains(name, "AMD") || text::contains(name, "RADEON"))
    return records::GpuVendor::amd;
  if (text::contains(pnp, "VEN_8086") || text::contains(name, "INTEL")) return records::GpuVendor::intel;
  return records::GpuVendor::unknown;
}

ParsedAdapterLine parse_adapter_line(std::string_view output) {
  const auto parts = text::split(text::trim(output, text::Space::unicode), '|');
  ParsedAdapterLine parsed;
  parsed.info.model = std::string(text::trim(parts[0], text::Space::unicode));
  parsed.info.vram_mb = 0;
  if (parts.size() >= 2) {
    if (auto bytes = text::parse_u64(text::trim(parts[1], text::Space::unicode)))
      parsed.info.vram_mb = bytes_to_mb(*bytes);
  }
  if (parts.size() >= 3) {
    auto driver = text::trim(parts[2], text::Space::unicode);
    if (!driver.empty()) parsed.info.driver_version = std::string(driver);
  }
  if (parts.size() >= 4) parsed.pnp_device_id = std::string(parts[3]);
  parsed.info.vendor = classify_gpu_vendor(parsed.info.model, parsed.pnp_device_id);
  return parsed;
}

std::optional<std::uint32_t> parse_registry_memory_mb(std::string_view output) {
  auto bytes = text::parse_u64(text::trim(output, text::Space::unicode));
  if (!bytes) return std::nullopt;
  const std::uint64_t mb = *bytes / kMebibyte;
  if (mb < 1 || mb > kLargestRegistryMb) return std::nullopt;
  return static_cast<std::uint32_t>(mb);
}

bool is_failed_detection(const records::GpuInfo& info) {
  return info.vendor == records::GpuVendor::unknown && (info.model.empty() || info.model == kFailedModel);
}

records::GpuInfo GpuDetector::detect() {
  if (const auto* detected = detected_.load(std::memory_order_acquire)) return *detected;

  std::lock_guard lock(mutex_);
  if (failed_at_ && clock_.now() - *failed_at_ < kRetryAfter) return failed_gpu_info();

  records::GpuInfo info = attempt();
  if (is_failed_detection(info)) {
    failed_at_ = clock_.now();
    retry_from_ = (*failed_at_ + kRetryAfter).time_since_epoch().count();
    return failed_gpu_info();
  }
  failed_at_.reset();
  if (detected_storage_ == nullptr) {
    detected_storage_ = std::make_unique<const records::GpuInfo>(std::move(info));
    detected_.store(detected_storage_.get(), std::memory_order_release);
  }
  return *detected_storage_;
}

records::GpuInfo GpuDetector::detect_without_waiting(const Lane& lane) {
  if (const auto* detected = detected_.load(std::memory_order_acquire)) return *detected;
  if (clock_.now().time_since_epoch().count() < retry_from_) return failed_gpu_info();
  if (!attempt_handed_over_.exchange(true)) {
    struct HandBack {
      std::atomic<bool>& flag;
      ~HandBack() { flag = false; }
    };
    try {
      lane([this] {
        const HandBack hand_back{attempt_handed_over_};
        detect();
      });
    } catch (...) {
      attempt_handed_over_ = false;
      throw;
    }
  }
  return failed_gpu_info();
}

records::GpuInfo GpuDetector::attempt() {
  auto line = queries_.adapter_line();
  if (!line) {
    log::warn(kGpuLogTarget, "GPU detection via {} failed; returning unknown", platform::kSourceNames.gpu_detection);
    return failed_gpu_info();
  }
  ParsedAdapterLine parsed = parse_adapter_line(*line);
  if (!parsed.info.model.empty()) {
    if (auto memory = queries_.adapter_memory(parsed.info.model)) {
      if (auto mb = parse_registry_memory_mb(*memory)) parsed.info.vram_mb = *mb;
    }
  }
  return parsed.info;
}

}  // namespace vyk::system
