extern "C" {
#include <pci/pci.h>
}

#include <cstdlib>
#include <mutex>

#include "platform/gpu_pci_names.hpp"

namespace vyk::platform {
namespace {

void ignore_message(char*, ...) {}

// libpci calls this only when it runs out of memory, and expects no return.
// (The GNU attribute, unlike [[noreturn]], is part of the function's type,
// which libpci's handler pointer carries.)
__attribute__((noreturn)) void out_of_memory(char*, ...) {
  std::abort();
}

}  // namespace

std::optional<std::string> pci_device_name(std::uint16_t vendor_id, std::uint16_t device_id) {
  static std::mutex mutex;
  static pci_access* access = nullptr;  // kept for the life of the process
  std::lock_guard lock(mutex);
  if (access == nullptr) {
    access = pci_alloc();
    if (access == nullptr) return std::nullopt;
    // Without pci_init (which would probe the bus and may exit the process
    // when it finds no way in) the message handlers must be set here.
    access->error = out_of_memory;
    access->warning = ignore_message;
    access->debug = ignore_message;
  }
  char buffer[512];
  const char* name =
      pci_lookup_name(access, buffer, sizeof buffer, PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
                      static_cast<int>(vendor_id), static_cast<int>(device_id));
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

}  // namespace vyk::platform
