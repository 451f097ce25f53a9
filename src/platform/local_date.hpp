// The calendar date in the user's time zone. Thread-safe.
#pragma once

#include <chrono>
#include <optional>

namespace vyk::platform {

// Today's local date, or nothing when the time zone cannot be applied.
std::optional<std::chrono::year_month_day> local_today();

}  // namespace vyk::platform
