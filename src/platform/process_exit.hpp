// Ending the process at once: standard output and error are flushed, and no
// static destructor or exit handler runs, so none can race a thread that is
// still working. Thread-safe.
#pragma once

namespace vyk::platform {

[[noreturn]] void exit_process_now(int code);

}  // namespace vyk::platform
