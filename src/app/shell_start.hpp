// What start-up hands the desktop shell once the preparation is done: the
// process's arguments and its own file, the claim on the single instance,
// the runtime object and the update this start confirms once its page has
// loaded. The shell
// builds the window, tray and runtime and runs the event loop until the
// process exits; it never returns.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/start_confirmation.hpp"
#include "platform/single_instance.hpp"

namespace vyk::app {

struct ShellStart {
  int argc = 0;
  char** argv = nullptr;
  std::vector<std::string> args;                       // argv[1..]
  std::optional<std::filesystem::path> executable;     // the program's file as known at start
  std::unique_ptr<platform::InstanceServer> instance;  // empty when no claim could be made
  AppState* state = nullptr;                           // never destroyed
  StartConfirmation confirmation;                      // confirmed on the page's first load
};

struct ShellEntry {
  // Gives the process its application identity (the desktop's program
  // name), before any window exists.
  void (*set_app_identity)(const char* app_id);
  // Runs the event loop until the process exits; it never returns.
  void (*run)(ShellStart start);
};

}  // namespace vyk::app
