/*
 * Registers the page's commands and runs each call. A synchronous body answers on the calling
 * thread through run_guarded, which turns any exception into a rejection. An asynchronous body
 * receives a reply that may be copied and answered later from any thread. ReplyOnce, shared by
 * every copy of that reply, delivers only the first answer and rejects the call when the last copy
 * goes unanswered. Commands are looked up by name length first, then by name.
 */
#include "bridge/dispatcher.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>

#include "log/logging.hpp"

namespace vyk::bridge {
namespace {

constexpr std::string_view kDispatcherLogTarget = "vyk_zelt_lib::dispatcher";

// The one answer of an asynchronous call, shared by every copy of its reply.
// The first answer goes to the responder; later ones are dropped. When the
// last copy goes without an answer, the call is rejected.
class ReplyOnce {
 public:
  ReplyOnce(std::string name, Responder respond) : name_(std::move(name)), respond_(std::move(respond)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  // Runs when the last shared copy goes, whether that copy is the one in dispatch or a reply a
  // body kept.
  ~ReplyOnce() { answer_if_open(Answer::reject("internal error: the command gave no answer")); }

  void answer(Answer answer) {
    // exchange tests and marks in one atomic step, so two threads answering at once deliver only
    // one answer.
    if (answered_.exchange(true)) {
      log::error(kDispatcherLogTarget, "{} answered more than once; the later answer is dropped", name_);
      return;
    }
    deliver(std::move(answer));
  }

  // Answers unless an answer was given already.
  void answer_if_open(Answer answer) {
    if (!answered_.exchange(true)) deliver(std::move(answer));
  }

 private:
  // Responder exceptions are logged and swallowed; deliver also runs from the destructor, where an
  // escaping exception would end the program.
  void deliver(Answer answer) {
    try {
      respond_(std::move(answer));
    } catch (const std::exception& error) {
      log::error(kDispatcherLogTarget, "the answer of {} could not be delivered: {}", name_, error.what());
    } catch (...) {
      log::error(kDispatcherLogTarget, "the answer of {} could not be delivered", name_);
    }
  }

  std::string name_;
  Responder respond_;
  std::atomic<bool> answered_{false};
};

void trace_held(std::string_view name, std::chrono::steady_clock::time_point started) {
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  log::trace(kDispatcherLogTarget, "{} held the calling thread for {} µs", name, took.count());
}

}  // namespace

std::string not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

Answer run_guarded(const SyncBody& body, const CommandArgs& args) {
  try {
    return body(args);
  } catch (const std::exception& error) {
    log::error(kDispatcherLogTarget, "command {} failed: {}", args.command(), error.what());
    return Answer::reject("internal error: " + std::string(error.what()));
  } catch (...) {
    log::error(kDispatcherLogTarget, "command {} failed", args.command());
    return Answer::reject("internal error: unknown exception");
  }
}

AsyncBody on_runner(Lane runner, SyncBody body) {
  // Each queued call shares the one body instead of copying it.
  auto shared_body = std::make_shared<const SyncBody>(std::move(body));
  return [runner = std::move(runner), shared_body](const CommandArgs& args, Reply reply) {
    // The name, argument text and sink are copied because CommandArgs holds only string_views into
    // a call that may be gone when the runner runs this task.
    runner([shared_body, command = std::string(args.command()), text = std::string(args.text()), sink = args.sink(),
            reply = std::move(reply)] { reply(run_guarded(*shared_body, CommandArgs(command, text, sink))); });
  };
}

void Dispatcher::add_sync(std::string name, SyncBody body) {
  add(Command{std::move(name), std::move(body), {}});
}

void Dispatcher::add_async(std::string name, AsyncBody body) {
  add(Command{std::move(name), {}, std::move(body)});
}

void Dispatcher::add(Command command) {
  // Names longer than kMaxNameLength and duplicates are dropped without notice, so the first
  // registration of a name stays.
  if (command.name.size() > kMaxNameLength || knows(command.name)) return;
  // by_length_ is indexed by name length, up to kMaxNameLength. It stores indices, which stay
  // valid as commands_ grows.
  by_length_[command.name.size()].push_back(commands_.size());
  commands_.push_back(std::move(command));
}

std::vector<std::string_view> Dispatcher::names() const {
  std::vector<std::string_view> names;
  for (const Command& command : commands_) names.emplace_back(command.name);
  return names;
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
  // An unknown name is not answered here; false hands the call back to the caller.
  if (command == nullptr) return false;
  // Every body holds the caller's (the UI) thread while it runs: its time is
  // traced for the benchmarks.
  const auto started = std::chrono::steady_clock::now();
  CommandArgs args(call.name, call.args_json, call.sink);
  if (command->sync) {
    Answer answer = run_guarded(command->sync, args);
    trace_held(call.name, started);
    // The responder runs after the trace, so its time is not counted as held.
    call.respond(std::move(answer));
    return true;
  }
  // The name is copied before respond is moved, and ReplyOnce owns the responder from here on.
  auto once = std::make_shared<ReplyOnce>(call.name, std::move(call.respond));
  try {
    command->async(args, [once](Answer answer) { once->answer(std::move(answer)); });
  } catch (const std::exception& error) {
    log::error(kDispatcherLogTarget, "command {} failed: {}", call.name, error.what());
    // The body may have answered before it threw; then the exception is only logged.
    once->answer_if_open(Answer::reject("internal error: " + std::string(error.what())));
  } catch (...) {
    log::error(kDispatcherLogTarget, "command {} failed", call.name);
    once->answer_if_open(Answer::reject("internal error: unknown exception"));
  }
  // For an asynchronous body this covers only the time until it returned, not the time until its
  // answer.
  trace_held(call.name, started);
  return true;
}

}  // namespace vyk::bridge
