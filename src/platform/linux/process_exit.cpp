/*
 * Flushes stdout and stderr, then ends the process with _exit, so atexit handlers and destructors
 * do not run.
 */
#include "platform/process_exit.hpp"

#include <unistd.h>

#include <cstdio>

namespace vyk::platform {

void exit_process_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace vyk::platform
