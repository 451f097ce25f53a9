// The processes running on this machine, and forced termination of one of
// them. All functions are thread-safe; `stop_process` blocks the calling
// thread until it has an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyk::platform {

struct RunningProcess {
  std::uint32_t pid = 0;
  // The full path of its executable as the system reports it (raw bytes);
  // empty when it cannot be read, for example for another user's process.
  std::optional<std::string> executable;
  // The user the process runs as; empty when it cannot be read.
  std::optional<std::uint32_t> user;
};

// A snapshot of the running processes.
std::vector<RunningProcess> list_processes();

// The operating system's id of this process.
std::uint32_t current_process_id();

// The id of the user running this process.
std::uint32_t current_user_id();

// Forcibly ends process `pid`, but only while its executable is still
// `executable` and it runs as the user running this process: the process is
// held through a handle and re-checked first, so a process id that has been
// reused by another program is never hit. True once the process has ended.
bool stop_process(std::uint32_t pid, const std::string& executable);

}  // namespace vyk::platform
