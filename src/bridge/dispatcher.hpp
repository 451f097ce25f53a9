// The command dispatcher: the table of the page's commands and the one
// function every call from the page goes through.
//
// Names are matched as exact bytes (case matters, nothing trimmed). A
// synchronous command runs at once on the calling thread (the UI thread) and
// answers before `dispatch` returns; an asynchronous one is handed to the
// task runner and answers later from a worker; a queued one is handed to a
// runner of its own (a serial writer, which runs its tasks one after another
// in the order they came) and answers from there once its body has run, so a
// slow write holds no caller and is still answered with its outcome. An
// unknown name is not answered: `dispatch` returns false and the caller
// rejects the call with `not_found_text`. A body that throws is rejected
// with "internal error: {what}" instead of being left unanswered.
//
// Not thread-safe: commands are added during start-up and `dispatch` is
// called on the UI thread only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_args.hpp"
#include "bridge/command_call.hpp"

namespace vyk::bridge {

// The body of a synchronous command: extracts its arguments and answers.
using SyncBody = std::function<Answer(const CommandArgs&)>;
// The body of an asynchronous command; runs on a worker of the task runner.
using AsyncBody = std::function<Answer(const CommandArgs&)>;
// Runs a task on a worker thread, later.
using TaskRunner = std::function<void(std::function<void()>)>;

std::string not_found_text(std::string_view name);

class Dispatcher {
 public:
  explicit Dispatcher(TaskRunner runner) : runner_(std::move(runner)) {}

  // Adds a command; a name added twice keeps its first body.
  void add_sync(std::string name, SyncBody body);
  void add_async(std::string name, AsyncBody body);
  void add_queued(std::string name, TaskRunner runner, AsyncBody body);

  bool knows(std::string_view name) const { return find(name) != nullptr; }

  // Runs or starts the command; false (and no answer) for an unknown name.
  bool dispatch(CommandCall call);

 private:
  struct Command {
    std::string name;
    bool async = false;
    std::function<Answer(const CommandArgs&)> body;
    TaskRunner runner;  // a queued command's own runner; empty for the others
  };
  static constexpr std::size_t kMaxNameLength = 32;

  const Command* find(std::string_view name) const;
  void add(Command command);

  TaskRunner runner_;
  std::vector<Command> commands_;
  // Indexes into commands_ by name length; longer names are never commands.
  std::array<std::vector<std::size_t>, kMaxNameLength + 1> by_length_;
};

// Runs a body, turning an escaping exception into "internal error: {what}".
Answer run_guarded(const std::function<Answer(const CommandArgs&)>& body, const CommandArgs& args);

}  // namespace vyk::bridge
