#pragma once

// Small POSIX file helpers the Linux platform layer shares.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vyk::platform {

// "{what}: {strerror(errno)}", for the errno the last call left.
std::string os_error(std::string_view what);

// Writes all of `bytes`, going on after interrupted writes. Returns 0 or the
// errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// A pidfd naming the process `pid` (close-on-exec): it keeps naming that
// process even if its id is reused, and polls readable once it has exited.
// -1 with errno set when it cannot be opened.
int open_pidfd(pid_t pid);

// Runs `spawn` (a posix_spawn call, giving its result) again while it fails
// with ETXTBSY, for at most two seconds: a program this process has just
// written stays "busy" while a child that another thread started before the
// file was closed still holds a copy of its descriptor, until that child's
// exec drops it. Its last result.
int spawn_unless_busy(const std::function<int()>& spawn);

// Makes a rename in `folder` durable. Best effort: the rename has already
// happened, so a failure here changes nothing the caller could act on.
void sync_folder(const std::filesystem::path& folder);

}  // namespace vyk::platform
