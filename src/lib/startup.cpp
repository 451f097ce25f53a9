#include "lib/startup.hpp"

#include <unistd.h>
#include <cstdio>
#include <exception>

#include "config/service_config.hpp"
#include "lib/logging.hpp"

namespace vyk::startup {
namespace {

constexpr std::string_view kLogTarget = "vyk_zelt_lib";

[[noreturn]] void exit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace

void run(int /*argc*/, char** /*argv*/) {
  try {
    log::install();
    config::init();
    log::info(kLogTarget, "VYK ZELT v0.10.1 starting (rig_id={})", config::get_config().rig_id);
    // The window and the background tasks are not there yet: start-up ends here.
    exit_now(0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "start-up failed: %s\n", error.what());
    exit_now(101);
  } catch (...) {
    std::fprintf(stderr, "start-up failed: unknown error\n");
    exit_now(101);
  }
}

}  // namespace vyk::startup
