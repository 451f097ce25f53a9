// Runs a piece of a test on a thread that lacks the rights to override file
// permissions, so that a folder's mode bits bind even when the tests run as
// root. Capabilities belong to each thread: the test's other threads keep
// theirs.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace vyk::testing {

// False when the rights could not be dropped (then `body` did not run).
inline bool run_without_override_rights(const std::function<void()>& body) {
  bool dropped = false;
  std::thread worker([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    for (unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      data[capability / 32].effective &= ~(1U << (capability % 32));
    }
    if (::syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    body();
  });
  worker.join();
  return dropped;
}

}  // namespace vyk::testing
