// fake_orvan in a child process, for the service benchmarks: started with
// its standard output on a pipe, from which its first line ("listening on
// URL") gives the address; and the program's state pointed at it.
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.hpp"
#include "config/service_config.hpp"
#include "log/logging.hpp"

extern char** environ;

namespace vyk::bench {

struct ServiceProcess {
  pid_t pid = 0;
  std::string url;
};

// Starts the executable; exits the benchmark when it cannot.
inline ServiceProcess start_service_process(const char* exe) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  ServiceProcess service;
  char* argv[] = {const_cast<char*>(exe), nullptr};
  const int spawned = posix_spawn(&service.pid, exe, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "could not start %s\n", exe);
    std::exit(1);
  }
  ::close(pipe_fds[1]);
  std::string line;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipe_fds[0]);
  service.url = line.substr(line.rfind(' ') + 1);
  return service;
}

// Points the program's configuration at the service and its data at
// `data_home` (a scratch folder the caller removes), logs warnings only, and
// gives the application state its web-service client.
inline app::AppState& state_against(const ServiceProcess& service, const std::filesystem::path& data_home) {
  ::setenv("ORVAN_BASE_URL", service.url.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  log::configure(*log::Filter::parse("warn"), false);
  app::AppState& state = app::create_app_state(config::load_program_config());
  state.orvan_client = app::make_orvan_client(state.config, state.data_folder, state.runtime.http());
  return state;
}

}  // namespace vyk::bench
