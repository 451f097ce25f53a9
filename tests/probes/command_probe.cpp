// Runs one of the page's commands through the real dispatcher with the real
// application state, without the window:
//
//   command_probe NAME [ARGS_JSON]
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
// Exit code: 0 resolved, 1 rejected (an unknown command included), 2 usage.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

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
  if (!value || !value.value->is_object() || value.value->find("onEvent") != nullptr) return args;
  value.value->as_object().insert_or_assign("onEvent", json::Value("__CHANNEL__:1"));
  return json::to_text(*value.value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: command_probe NAME [ARGS_JSON]\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::string args = with_chat_channel(name, argc == 3 ? argv[2] : "{}");
  try {
    system::mark_process_start();
    log::install();
    log::set_sink([](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    });
    config::init();
    app::AppState& state = app::create_app_state();
    state.orvan_client = app::make_orvan_client(config::get_config(), state.data_folder);

    app::TaskRuntime runtime(1, 4);
    bridge::Dispatcher dispatcher([&runtime](std::function<void()> task) { runtime.post_blocking(std::move(task)); });
    auto launch_at_login = platform::make_launch_at_login(build::app_id, {std::string(app::kMinimisedArgument)});
    commands::add_program_commands(dispatcher, *launch_at_login, state,
                                   [&runtime](std::function<void()> task) { runtime.post_blocking(std::move(task)); });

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
