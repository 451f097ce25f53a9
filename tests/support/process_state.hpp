// What /proc tells of a process (Linux), for tests that check that the
// processes a call started were ended by it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vyk::testing {

// True once the process has ended: it is gone, or a zombie (nobody may
// reap it: this container's first process does not reap orphans). Its
// descriptors and locks are let go by then.
inline bool has_exited(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto name_end = line.rfind(')');  // the name may hold spaces and parentheses
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return true;
  const char state = line[name_end + 2];
  return state == 'Z' || state == 'X';
}

// False once the process has exited or has SIGKILL pending: a killed
// process that has not run since cannot run another instruction of its own,
// and ends as soon as it is scheduled. So a kill sent before a call returned
// shows right after it, however loaded the machine.
inline bool still_runs(pid_t pid) {
  if (has_exited(pid)) return false;
  constexpr unsigned long long kKill = 1ULL << (SIGKILL - 1);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string field; std::getline(status, field);) {
    if (!field.starts_with("SigPnd:") && !field.starts_with("ShdPnd:")) continue;
    if ((std::stoull(field.substr(7), nullptr, 16) & kKill) != 0) return false;
  }
  return true;
}

// The process ids in `file`, separated by white space; none while it is
// missing.
inline std::vector<pid_t> read_pids(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

}  // namespace vyk::testing
