// The program's start-up with a stand-in for its desktop shell, for the
// tests of a second launch between processes where the program has no
// window (the Windows build).
//
//   startup_probe [ARGS...]
//
// Start-up runs as in the program: a second launch hands its arguments and
// working folder to the running copy and exits with start-up's code. The
// copy that holds the claim, where the program would run its shell, prints
// each argument and the working folder of every hand-over it receives
// ("arg: ...", "cwd: ...") until it is ended. With VYK_PROBE_HOLD set it
// never serves: it keeps the claim until it is ended. Once it holds the
// claim it creates the file VYK_PROBE_READY_FILE names.
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/second_launch.hpp"
#include "app/startup.hpp"
#include "platform/environment.hpp"
#include "platform/process_exit.hpp"

namespace {

void say_ready() {
  if (const auto file = vyk::platform::environment_variable("VYK_PROBE_READY_FILE")) {
    std::ofstream(*file) << "ready\n";
  }
}

void print_launch(const std::string& message) {
  const auto launch = vyk::app::decode_second_launch(message);
  if (!launch) {
    std::printf("not a launch: %s\n", message.c_str());
  } else {
    for (const auto& arg : launch->args) std::printf("arg: %s\n", arg.c_str());
    std::printf("cwd: %s\n", launch->cwd.c_str());
  }
  std::fflush(stdout);
}

void set_no_identity(const char*) {}

[[noreturn]] void run_stand_in_shell(vyk::app::ShellStart start) {
  if (!start.instance) {
    std::fputs("no claim on the single instance\n", stderr);
    vyk::platform::exit_process_now(3);
  }
  if (!vyk::platform::environment_variable("VYK_PROBE_HOLD")) {
    start.instance->serve([](std::string message) { print_launch(message); });
  }
  say_ready();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
  vyk::app::run(argc, argv, vyk::app::ShellEntry{&set_no_identity, &run_stand_in_shell});
}
