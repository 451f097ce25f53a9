#include "platform/process_exit.hpp"

#include <windows.h>

#include <cstdio>

namespace vyk::platform {

void exit_process_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Unlike ExitProcess, this runs no DLL detach or exit handler.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) ::Sleep(INFINITE);  // not reached: TerminateProcess on ourselves does not return
}

}  // namespace vyk::platform
