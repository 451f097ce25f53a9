// Runs one of the page's commands through the real dispatcher with the real
// application state, without the window:
//
//   command_probe NAME [ARGS_JSON]
//   command_probe --script FILE
//
// The configuration comes from the environment and the .env files as the
// program reads them, the data folder from XDG_DATA_HOME, so session.json
// persists between runs. Messages the command sends over a channel (pass a
// channel reference such as {"onEvent":"__CHANNEL__:1"}; for vitals_chat the
// probe supplies one when the arguments name none) are printed as they
// arrive, one {"channel":VALUE} line each, in order; then the answer as one line,
// {"resolve":VALUE} or {"reject":VALUE}. Log lines go to standard error in
// the program's form (VYK_LOG applies).
//
// With --script, each line of FILE is `NAME [ARGS_JSON]` (empty lines are
// skipped); all lines are dispatched at once, in order, and each answer is
// printed as it arrives as one line {"line":N,"ms":ELAPSED,"resolve":VALUE}
// or {"line":N,"ms":ELAPSED,"reject":VALUE}, N the line's number in FILE
// (from 1) and ELAPSED the milliseconds since the first dispatch; channel
// messages as {"line":N,"channel":VALUE}. The probe exits 0 once every line
// has its answer.
//
// Exit code: 0 resolved, 1 rejected (an unknown command included), 2 usage.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/setup_hook.hpp"
#include "app/task_runtime.hpp"
#include "bridge/command_args.hpp"
#include "bridge/dispatcher.hpp"
#include "build_settings.hpp"
#include "commands/command_table.hpp"
#include "config/service_config.hpp"
#include "json/record.hpp"
#include "log/logging.hpp"
#include "platform/launch_at_login.hpp"
#include "system/process_start.hpp"

namespace {

using namespace vyk;

[[noreturn]] void finish(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

class Printer {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

// vitals_chat answers only over its channel: give it one when the caller
// did not.
std::string with_chat_channel(const std::string& name, const std::string& args) {
  if (name != "vitals_chat") return args;
  auto value = json::parse(args);
  if (!value || !value->is_object() || value->find("onEvent") != nullptr) return args;
  value->as_object().insert_or_assign("onEvent", json::Value("__CHANNEL__:1"));
  return json::to_text(*value);
}

// One line of a script: its number in the file, the command and arguments.
struct ScriptLine {
  std::size_t number = 0;
  std::string name;
  std::string args;
};

std::vector<ScriptLine> read_script(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<ScriptLine> lines;
  std::string text;
  for (std::size_t number = 1; std::getline(in, text); ++number) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    const std::size_t name_end = text.find_first_of(" \t\r", start);
    ScriptLine line{number, text.substr(start, name_end - start), "{}"};
    if (name_end != std::string::npos) {
      const std::size_t args_start = text.find_first_not_of(" \t\r", name_end);
      if (args_start != std::string::npos) line.args = text.substr(args_start);
    }
    line.args = with_chat_channel(line.name, line.args);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The program's command table on this process's state, with its lanes.
struct Program {
  Program() : state(app::create_app_state(config::load_program_config())) {
    state.orvan_client = app::make_orvan_client(state.config, state.data_folder, state.runtime.http());
    commands::add_program_commands(dispatcher, *launch_at_login, state);
  }

  app::AppState& state;
  bridge::Dispatcher dispatcher;
  std::unique_ptr<platform::LaunchAtLogin> launch_at_login =
      platform::make_launch_at_login(build::app_id, {std::string(app::kMinimisedArgument)});
};

[[noreturn]] void run_script(Program& program, const std::vector<ScriptLine>& lines) {
  Printer printer;
  std::mutex mutex;
  std::condition_variable answered;
  std::size_t open = lines.size();
  const auto started = std::chrono::steady_clock::now();
  auto print_answer = [&](std::size_t number, const bridge::Answer& answer) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    printer.line("{\"line\":" + std::to_string(number) + ",\"ms\":" + json::to_compact(ms) +
                 (answer.ok ? ",\"resolve\":" : ",\"reject\":") + answer.json + "}");
    std::lock_guard lock(mutex);
    if (--open == 0) answered.notify_all();
  };
  for (const ScriptLine& line : lines) {
    bridge::CommandCall call;
    call.name = line.name;
    call.args_json = line.args;
    call.respond = [&print_answer, number = line.number](bridge::Answer a) { print_answer(number, a); };
    call.sink = [&printer, number = line.number](std::string envelope) {
      if (auto message = bridge::member_text(envelope, "message")) {
        printer.line("{\"line\":" + std::to_string(number) + ",\"channel\":" + std::string(*message) + "}");
      }
    };
    if (!program.dispatcher.dispatch(std::move(call))) {
      print_answer(line.number, bridge::Answer::reject(bridge::not_found_text(line.name)));
    }
  }
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return open == 0; });
  finish(0);
}

void start_process() {
  system::mark_process_start();
  log::install();
  log::set_sink([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool script = argc == 3 && std::string_view(argv[1]) == "--script";
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: command_probe NAME [ARGS_JSON] | command_probe --script FILE\n");
    return 2;
  }
  try {
    if (script) {
      const std::vector<ScriptLine> lines = read_script(argv[2]);
      start_process();
      Program program;
      run_script(program, lines);
    }
    const std::string name = argv[1];
    const std::string args = with_chat_channel(name, argc == 3 ? argv[2] : "{}");
    start_process();
    Program program;
    bridge::Dispatcher& dispatcher = program.dispatcher;

    Printer printer;
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bridge::Answer> answer;

    bridge::CommandCall call;
    call.name = name;
    call.args_json = args;
    call.respond = [&](bridge::Answer a) {
      std::lock_guard lock(mutex);
      answer = std::move(a);
      answered.notify_all();
    };
    call.sink = [&printer](std::string envelope) {
      if (auto message = bridge::member_text(envelope, "message"))
        printer.line("{\"channel\":" + std::string(*message) + "}");
    };
    if (!dispatcher.dispatch(std::move(call))) {
      printer.line("{\"reject\":" + json::to_compact(bridge::not_found_text(name)) + "}");
      finish(1);
    }
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answer.has_value(); });
    printer.line(std::string(answer->ok ? "{\"resolve\":" : "{\"reject\":") + answer->json + "}");
    finish(answer->ok ? 0 : 1);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "command_probe: %s\n", error.what());
    finish(1);
  }
}
