#include "bridge/dispatcher.hpp"

#include <chrono>
#include <exception>
#include <memory>

#include "log/logging.hpp"

namespace vyk::bridge {
namespace {

constexpr std::string_view kLogTarget = "vyk_zelt_lib::dispatcher";

}  // namespace

std::string not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

Answer run_guarded(const std::function<Answer(const CommandArgs&)>& body, const CommandArgs& args) {
  try {
    return body(args);
  } catch (const std::exception& error) {
    log::error(kLogTarget, "command {} failed: {}", args.command(), error.what());
    return Answer::reject("internal error: " + std::string(error.what()));
  } catch (...) {
    log::error(kLogTarget, "command {} failed", args.command());
    return Answer::reject("internal error: unknown exception");
  }
}

void Dispatcher::add_sync(std::string name, SyncBody body) {
  add(Command{std::move(name), false, std::move(body)});
}

void Dispatcher::add_async(std::string name, AsyncBody body) {
  add(Command{std::move(name), true, std::move(body)});
}

void Dispatcher::add_queued(std::string name, TaskRunner runner, AsyncBody body) {
  add(Command{std::move(name), true, std::move(body), std::move(runner)});
}

void Dispatcher::add(Command command) {
  if (command.name.size() > kMaxNameLength || knows(command.name)) return;
  by_length_[command.name.size()].push_back(commands_.size());
  commands_.push_back(std::move(command));
}

const Dispatcher::Command* Dispatcher::find(std::string_view name) const {
  if (name.size() > kMaxNameLength) return nullptr;
  for (std::size_t index : by_length_[name.size()]) {
    if (commands_[index].name == name) return &commands_[index];
  }
  return nullptr;
}

bool Dispatcher::dispatch(CommandCall call) {
  const Command* command = find(call.name);
  if (command == nullptr) return false;
  if (!command->async) {
    // A synchronous body holds the caller's (the UI) thread: its time is
    // traced for the benchmarks.
    const auto started = std::chrono::steady_clock::now();
    CommandArgs args(call.name, call.args_json, call.sink);
    Answer answer = run_guarded(command->body, args);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    log::trace(kLogTarget, "{} held the calling thread for {} µs", call.name, took.count());
    call.respond(std::move(answer));
    return true;
  }
  const auto started = std::chrono::steady_clock::now();
  auto shared = std::make_shared<CommandCall>(std::move(call));
  const TaskRunner& runner = command->runner ? command->runner : runner_;
  runner([shared, body = command->body] {
    CommandArgs args(shared->name, shared->args_json, shared->sink);
    shared->respond(run_guarded(body, args));
  });
  if (command->runner) {
    // A queued command stands in for a synchronous one: its hand-over is
    // traced the same way.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    log::trace(kLogTarget, "{} held the calling thread for {} µs", command->name, took.count());
  }
  return true;
}

}  // namespace vyk::bridge
