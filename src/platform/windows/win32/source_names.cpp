/*
 * Sets the Windows names of the platform's sources: WMI for thermal zones, CPU clock and GPU
 * detection, and AUMID for the app's identity.
 */
#include "platform/source_names.hpp"

namespace vyk::platform {

const SourceNames kSourceNames{
    .thermal_zone_query = "WMI",
    .thermal_zone_cache = "wmi",
    .thermal_zone_class = "MSAcpi_ThermalZoneTemperature",
    .thermal_zone_items = "lines",
    .cpu_clock_query = "WMI",
    .gpu_detection = "WMI",
    .app_identity = "AUMID",
    .app_identity_use = "Task Manager grouping",
    .app_identity_setter = "SetCurrentProcessExplicitAppUserModelID",
};

}  // namespace vyk::platform
