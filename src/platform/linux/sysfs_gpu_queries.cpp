/*
 * Lists the PCI display devices under a root's sys/bus/pci/devices in path order. For each one it
 * reads the vendor and device IDs, a name from the names_ callback or a "PCI device vvvv:dddd"
 * fallback, the memory size, and the driver module's version. AMD memory comes from
 * mem_info_vram_total and NVIDIA memory from the nvidia_memory_ callback. find_adapter then picks,
 * through chosen_adapter, the adapter with the most memory whose name is not excluded.
 */
#include "platform/linux/sysfs_gpu_queries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "json/utf8.hpp"
#include "platform/linux/host.hpp"
#include "text/ascii_case.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform {
namespace {

constexpr std::uint16_t kNvidiaVendor = 0x10de;
constexpr std::uint16_t kAmdVendor = 0x1002;

// "0x10de\n" -> 0x10de.
std::optional<std::uint32_t> read_hex(const std::filesystem::path& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  std::string_view digits = text::trim(*text, text::Space::unicode);
  if (!digits.starts_with("0x") && !digits.starts_with("0X")) return std::nullopt;
  // Text without a "0x" or "0X" prefix yields nullopt.
  return text::parse_hex_u32(digits.substr(2));
}

std::string driver_version_of(const std::filesystem::path& root, const std::filesystem::path& device) {
  std::error_code error;
  // The driver link's last component names the module, so ".../drivers/amdgpu" leads to
  // sys/module/amdgpu/version; without the link or the file, the result is empty.
  auto driver = std::filesystem::read_symlink(device / "driver", error);
  if (error || driver.filename().empty()) return {};
  auto version = read_small_file(root / "sys/module" / driver.filename() / "version");
  if (!version) return {};
  // Invalid UTF-8 is made valid so the text can go into JSON.
  return json::to_valid_utf8(text::trim(*version, text::Space::unicode));
}

}  // namespace

bool is_excluded_adapter_name(std::string_view name) {
  static constexpr std::string_view kExcluded[] = {"BASIC DISPLAY", "BASIC RENDER", "REMOTE DISPLAY", "VIRTUAL",
                                                   "PARSEC",        "DISPLAYLINK",  "HYPER-V",        "CITRIX",
                                                   "VMWARE",        "VIRTUALBOX"};
  // Matches case-insensitively as substrings: "VMware SVGA II" becomes "VMWARE SVGA II", which
  // contains "VMWARE", so it is excluded.
  const std::string upper = text::ascii_upper(name);
  return std::any_of(std::begin(kExcluded), std::end(kExcluded),
                     [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

GpuAdapter chosen_adapter(const std::vector<PciDisplayAdapter>& adapters) {
  const PciDisplayAdapter* chosen = nullptr;
  for (const auto& adapter : adapters) {
    if (is_excluded_adapter_name(adapter.name)) continue;
    // Strictly greater, so on equal memory the earliest adapter in the list wins; when every
    // adapter reports zero memory, the first adapter that is not excluded is chosen.
    if (chosen == nullptr || adapter.memory_bytes > chosen->memory_bytes) chosen = &adapter;
  }
  // With no eligible adapter, a default GpuAdapter is returned, which find_adapter passes on as an
  // engaged optional.
  if (chosen == nullptr) return {};
  GpuAdapter adapter;
  adapter.name = json::to_valid_utf8(text::trim(chosen->name, text::Space::unicode));
  adapter.memory_bytes = chosen->memory_bytes;
  // An empty version leaves driver_version unset.
  if (!chosen->driver_version.empty()) adapter.driver_version = chosen->driver_version;
  adapter.pci_vendor_id = chosen->vendor_id;
  adapter.pci_device_id = chosen->device_id;
  return adapter;
}

std::optional<std::vector<PciDisplayAdapter>> SysfsGpuQueries::list_adapters() const {
  std::error_code error;
  std::filesystem::directory_iterator entries(root_ / "sys/bus/pci/devices", error);
  if (error) return std::nullopt;
  std::vector<std::filesystem::path> devices;
  for (const auto& entry : entries) devices.push_back(entry.path());
  // Sorted so the listing and chosen_adapter's tie-break stay the same from run to run.
  std::sort(devices.begin(), devices.end());

  std::vector<PciDisplayAdapter> adapters;
  for (const auto& device : devices) {
    auto device_class = read_hex(device / "class");
    // Keeps base class 0x03 (display controllers) only; for example, class 0x030000 shifted right
    // by 16 gives 0x03.
    if (!device_class || (*device_class >> 16) != 0x03) continue;
    auto vendor = read_hex(device / "vendor");
    auto device_id = read_hex(device / "device");
    // IDs that are missing or do not fit 16 bits skip the device.
    if (!vendor || !device_id || *vendor > 0xFFFF || *device_id > 0xFFFF) continue;

    PciDisplayAdapter adapter;
    adapter.address = device.filename().string();
    adapter.vendor_id = static_cast<std::uint16_t>(*vendor);
    adapter.device_id = static_cast<std::uint16_t>(*device_id);
    // names_ may be empty, in which case the fallback name is used.
    std::optional<std::string> name = names_ ? names_(adapter.vendor_id, adapter.device_id) : std::nullopt;
    adapter.name = name ? *name : fmt::format("PCI device {:04x}:{:04x}", adapter.vendor_id, adapter.device_id);
    if (adapter.vendor_id == kAmdVendor) {
      if (auto text = read_small_file(device / "mem_info_vram_total")) {
        // A missing file leaves memory_bytes unset, and unparsable text gives 0.
        adapter.memory_bytes = text::parse_u64(text::trim(*text, text::Space::unicode)).value_or(0);
      }
    } else if (adapter.vendor_id == kNvidiaVendor && nvidia_memory_) {
      // Both an unset callback and a failed lookup give no memory figure from this step.
      adapter.memory_bytes = nvidia_memory_(adapter.address).value_or(0);
    }
    adapter.driver_version = driver_version_of(root_, device);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::optional<GpuAdapter> SysfsGpuQueries::find_adapter() {
  auto adapters = list_adapters();
  // nullopt only when the PCI device folder cannot be opened.
  if (!adapters) return std::nullopt;
  return chosen_adapter(*adapters);
}

}  // namespace vyk::platform
