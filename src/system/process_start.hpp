// PROCESS_START: the monotonic instant at which the program's start-up
// began. Set once; thread-safe.
#pragma once

#include <cstdint>

#include "platform/clock.hpp"

namespace vyk::system {

// Stores `clock.now()` unless the instant is already set. Start-up calls
// this first thing.
void mark_process_start(const platform::Clock& clock = platform::system_clock());

// The stored instant; a reader that finds it unset fills it with now first.
platform::Clock::Instant process_start(const platform::Clock& clock = platform::system_clock());

// Whole seconds since the stored instant.
std::uint64_t seconds_since_process_start(const platform::Clock& clock = platform::system_clock());

}  // namespace vyk::system
