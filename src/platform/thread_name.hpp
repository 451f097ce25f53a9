// Names the calling thread for debuggers and process listings. The system
// may cut the name (Linux keeps 15 bytes). Thread-safe: it names only the
// caller.
#pragma once

#include <string_view>

namespace vyk::platform {

void name_current_thread(std::string_view name);

}  // namespace vyk::platform
