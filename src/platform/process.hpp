// Runs a child program without a shell and captures its standard output.
//
// The child gets no terminal (on Windows no console window either):
// standard input and standard error are the null device, standard output
// goes to a pipe. Its environment is ours with LC_ALL=C (so tools print
// numbers with a decimal point), and PATH replaced when `search_path` is
// given. A child that is still running when the time limit passes is killed
// and counts as no result, and so is one that writes more than its output
// cap.
//
// The child and everything it starts run in a group of their own (on Linux
// a process group the child leads, on Windows a job), and the whole group
// is killed before the call returns, however it ends: no process the child
// started outlives the call (on Linux, one that moved to a group or session
// of its own is not followed). On Linux the call ends once the child has
// exited, with what the pipe holds then, even when a process it started
// still holds the pipe open; on Windows the pipe is read to its end, so
// such a process keeps the call waiting until the time limit.
//
// `run_process` is thread-safe; it blocks the calling thread until the child
// has ended or been killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vyk::platform {

struct ProcessOptions {
  // Directories searched for argv[0] when it holds no path separator (the
  // PATH form: colon-separated, semicolon-separated on Windows); the
  // process's own PATH when absent. Tests point it at folders of fake tools.
  std::optional<std::string> search_path;
  std::chrono::milliseconds timeout{std::chrono::seconds(15)};
  // The most bytes of standard output taken; a child that writes more is
  // killed. Every tool the program runs answers in far less.
  std::size_t max_output = std::size_t{1} << 20;
};

enum class ProcessOutcome {
  exited,           // ran to its end; see exit_code
  not_started,      // no such program, not executable, or no resources
  timed_out,        // killed after the time limit
  too_much_output,  // killed when its output passed the cap
  failed,           // started, but its output or its end could not be collected
};

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::not_started;
  // The exit status when it exited; 128 + the signal number when a signal
  // ended it.
  int exit_code = -1;
  // Everything it wrote to standard output, as raw bytes (possibly partial
  // when it timed out).
  std::string output;
  // What went wrong, for log lines; empty after a normal exit.
  std::string error;

  bool started() const { return outcome != ProcessOutcome::not_started; }
  // Exited on its own with status 0.
  bool succeeded() const { return outcome == ProcessOutcome::exited && exit_code == 0; }
};

// The error text of a child killed for writing more than `max_output` bytes.
std::string too_much_output_error(std::size_t max_output);

// `argv[0]` is the program; an empty argv is refused as not_started.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace vyk::platform
