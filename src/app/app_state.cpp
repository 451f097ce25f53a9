/*
 * Builds the program's runtime object and its web-service client. The constructor initializes
 * members in their declaration order: the file writer posts each of its tasks to the runtime's
 * service lane, the history hands its rewrites to the file writer, and the platform sources and
 * the telemetry read through the NVIDIA library handle and the clock. create_app_state allocates
 * the object on the heap and never frees it. make_orvan_client builds the client afterwards from
 * the configuration, the data folder and an HTTP stack it is given.
 */
#include "app/app_state.hpp"

#include <stdexcept>
#include <utility>

#include "config/data_dir.hpp"

namespace vyk::app {

// The lambdas capture `this` and reach `runtime` and `file_writer` only when called. `sources` is
// built after `nvml`, and `telemetry` after `sources` and `config`, because declaration order
// decides which member exists first.
AppState::AppState(config::ProgramConfig program_config, std::filesystem::path folder, platform::Clock& clock_in_use)
    : config(std::move(program_config)),
      data_folder(std::move(folder)),
      clock(clock_in_use),
      file_writer([this](std::function<void()> task) { runtime.post_service(std::move(task)); },
                  std::string(kRuntimeLogTarget), "background write"),
      nvml(platform::nvml_library_file_name()),
      sources(platform::make_sources(nvml, clock)),
      settings(data_folder),
      uptime(data_folder, clock),
      history(data_folder, clock, history::today_string,
              [this](std::function<void()> task) { file_writer.post(std::move(task)); }),
      telemetry(clock, sources, nvml, config.ping_target) {}

std::shared_ptr<orvan::OrvanClient> make_orvan_client(const config::ProgramConfig& config,
                                                      const std::filesystem::path& data_folder,
                                                      orvan::HttpStack& http) {
  // `http` is handed over as a bare pointer, so the stack is not owned by these settings.
  orvan::OrvanClientSettings settings;
  settings.base_url = config.service.base_url;
  settings.data_folder = data_folder;
  settings.user_agent = orvan::default_user_agent();
  settings.deadline = config.http_deadline;
  settings.http = &http;
  auto client = orvan::OrvanClient::create(std::move(settings));
  // The create call answers a value-or-error result, and an error becomes an exception rather than
  // a null client.
  if (!client) {
    throw std::runtime_error("orvanhub client construction should not fail: " +
                             orvan::debug_client_error(client.error()));
  }
  return std::move(client.value());
}

AppState& create_app_state(config::ProgramConfig config) {
  // Never deleted: the object stays for the life of the process.
  return *new AppState(std::move(config), config::data_dir(), platform::system_clock());
}

}  // namespace vyk::app
