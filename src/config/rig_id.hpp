// The rig's persistent identifier, kept in rig_id.txt in the data folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace vyk::config {

// "rig-" followed by the nanoseconds since 1970-01-01T00:00:00Z in 16
// lower-case hexadecimal digits, zero-padded; sixteen zeros for an instant
// before 1970. Pure.
std::string generate_rig_id(std::chrono::system_clock::time_point now);

inline constexpr std::size_t kMaxRigIdLength = 128;

// A rig id goes into log lines and request headers as it is, so it must be a
// bounded printable token: 1 to 128 of A-Z, a-z, 0-9, ".", "_" and "-". Pure.
bool is_rig_id_token(std::string_view text);

// Reads the rig id from `folder`/rig_id.txt (surrounding Unicode white space
// removed). When the file is missing, blank, not UTF-8 or not a rig id token,
// generates a new id, writes it (no line end) through a temporary file,
// creating the folder, and logs INFO "generated new rig_id: {id} (persisted
// to {path})". A file that is not UTF-8 or holds something other than a token
// is first kept aside as rig_id.txt.bad (WARN); a file that exists but cannot
// be read is left alone. When the id cannot be stored it serves this
// run only, and the line is a WARN that says so. Never fails. Two processes
// running it at once for one folder could each store an id; start-up calls
// it once per process.
std::string load_or_create_rig_id(const std::filesystem::path& folder, const platform::Clock& clock);

// The same for the data folder and the system clock.
std::string load_or_create_rig_id();

}  // namespace vyk::config
