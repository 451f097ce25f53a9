// Names of PCI devices from the system's PCI id database. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vyk::platform {

// "Vendor Device" (for example "NVIDIA Corporation AD102 [GeForce RTX 4090]"),
// or nullopt when the database does not know the device or is missing.
std::optional<std::string> pci_device_name(std::uint16_t vendor_id, std::uint16_t device_id);

}  // namespace vyk::platform
