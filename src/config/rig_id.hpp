// The rig's persistent identifier, kept in rig_id.txt in the data folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/clock.hpp"

namespace vyk::config {

// "rig-" followed by the nanoseconds since 1970-01-01T00:00:00Z in 16
// lower-case hexadecimal digits, zero-padded; sixteen zeros for an instant
// before 1970. Pure.
std::string generate_rig_id(std::chrono::system_clock::time_point now);

// Reads the rig id from `folder`/rig_id.txt (surrounding Unicode white space
// removed). When the file is missing, blank or not UTF-8, generates a new id,
// writes it (no line end) through a temporary file, creating the folder, and
// logs INFO "generated new rig_id: {id} (persisted to {path})". A file that is
// not UTF-8 is first kept aside as rig_id.txt.bad; a file that exists but
// cannot be read is left alone. When the id cannot be stored it serves this
// run only, and the line is a WARN that says so. Never fails. Two processes
// running it at once for one folder could each store an id; start-up calls
// it once per process.
std::string load_or_create_rig_id(const std::filesystem::path& folder, const platform::Clock& clock);

// The same for the data folder and the system clock.
std::string load_or_create_rig_id();

}  // namespace vyk::config
