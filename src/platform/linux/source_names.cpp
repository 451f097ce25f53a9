/*
 * Gives the Linux names for each field of SourceNames: the query, cache, class and item labels,
 * plus the call used to set the application identity.
 */
#include "platform/source_names.hpp"

namespace vyk::platform {

const SourceNames kSourceNames{
    .thermal_zone_query = "thermal-zone",
    .thermal_zone_cache = "thermal-zone",
    .thermal_zone_class = "/sys/class/thermal",
    .thermal_zone_items = "zones",
    .cpu_clock_query = "cpuinfo",
    .gpu_detection = "sysfs",
    .app_identity = "application id",
    .app_identity_use = "desktop entry grouping",
    .app_identity_setter = "g_set_prgname",
};

}  // namespace vyk::platform
