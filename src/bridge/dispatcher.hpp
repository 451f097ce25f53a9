// The command dispatcher: the table of the page's commands and the one
// function every call from the page goes through.
//
// Names are matched as exact bytes (case matters, nothing trimmed). A
// synchronous command runs at once on the calling thread (the UI thread) and
// answers before `dispatch` returns. An asynchronous command's body also
// starts on the calling thread, but it only hands its work on (to a lane of
// the task runtime, to a request in flight, to a store's writer) and answers
// through its `Reply` later, from any thread; no thread is held while it
// waits. Commands that send nothing and read memory reply before the body
// returns, so they never queue behind other work.
//
// Every call is answered exactly once: a second reply is dropped (and
// logged), a body that throws before replying is rejected with
// "internal error: {what}", and a body that lets go of its reply without
// calling it is rejected with "internal error: the command gave no answer".
// An unknown name is not answered: `dispatch` returns false and the caller
// rejects the call with `not_found_text`.
//
// Not thread-safe: commands are added during start-up and `dispatch` is
// called on the UI thread only. Replies may come from any thread.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_args.hpp"
#include "bridge/command_call.hpp"
#include "util/lane.hpp"

namespace vyk::bridge {

// The body of a synchronous command: extracts its arguments and answers.
using SyncBody = std::function<Answer(const CommandArgs&)>;
// Settles an asynchronous call; called exactly once, from any thread.
using Reply = std::function<void(Answer)>;
// The body of an asynchronous command. The arguments are valid only while
// the body runs; the reply may be kept and called later.
using AsyncBody = std::function<void(const CommandArgs&, Reply)>;

std::string not_found_text(std::string_view name);

class Dispatcher {
 public:
  // Adds a command; a name added twice keeps its first body.
  void add_sync(std::string name, SyncBody body);
  void add_async(std::string name, AsyncBody body);

  bool knows(std::string_view name) const { return find(name) != nullptr; }
  // Every command's name, in the order they were added.
  std::vector<std::string_view> names() const;

  // Runs or starts the command; false (and no answer) for an unknown name.
  bool dispatch(CommandCall call);

 private:
  struct Command {
    std::string name;
    SyncBody sync;    // set for a synchronous command
    AsyncBody async;  // set for an asynchronous one
  };
  static constexpr std::size_t kMaxNameLength = 32;

  const Command* find(std::string_view name) const;
  void add(Command command);

  std::vector<Command> commands_;
  // Indexes into commands_ by name length; longer names are never commands.
  std::array<std::vector<std::size_t>, kMaxNameLength + 1> by_length_;
};

// Runs a body, turning an escaping exception into "internal error: {what}".
Answer run_guarded(const SyncBody& body, const CommandArgs& args);

// An asynchronous body that runs `body` on `runner` and replies with what it
// returns: for bodies that work by blocking (a file write, a request that
// holds its thread). The call's arguments are copied for the task.
AsyncBody on_runner(Lane runner, SyncBody body);

}  // namespace vyk::bridge
