// A request to end the process, watched for a while instead of ending it at
// once: the updater waits for a new copy and must put the old file back
// before the process ends. On Linux the requests are SIGTERM (a log-out,
// `kill`) and SIGINT; outside a watch the process's handling of them is
// what it was. On Windows nothing is watched: a program gets no such
// request it could act on (a log-off reaches windows as messages, and
// TerminateProcess cannot be caught), so requested() stays false there and
// a later start puts the old file back instead.
//
// One watch at a time, made and ended on one thread; requested() is
// thread-safe.
#pragma once

#include <memory>

namespace vyk::platform {

class StopRequestWatch {
 public:
  // Starts watching.
  StopRequestWatch();
  // Gives the requests back the handling they had before.
  ~StopRequestWatch();
  StopRequestWatch(const StopRequestWatch&) = delete;
  StopRequestWatch& operator=(const StopRequestWatch&) = delete;

  // Whether the process was asked to end since the watch began.
  bool requested() const;
  // Ends the process as the request asked (Linux: the signal's default
  // handling, so the exit status names the signal). Only after requested().
  [[noreturn]] void end_as_asked();

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace vyk::platform
