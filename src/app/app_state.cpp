#include "app/app_state.hpp"

#include <utility>

#include "config/data_dir.hpp"
#include "system/ping.hpp"

namespace vyk::app {

AppState::AppState(std::filesystem::path folder, platform::Clock& clock_in_use)
    : data_folder(std::move(folder)),
      clock(clock_in_use),
      file_writer("vyk-file-writer"),
      nvml(platform::nvml_library_file_name()),
      sources(platform::make_sources(nvml, clock)),
      settings(data_folder),
      uptime(data_folder, clock),
      history(data_folder, clock, history::today_string,
              [this](std::function<void()> task) { file_writer.post(std::move(task)); }),
      telemetry(clock, sources, nvml, system::ping_target()) {}

AppState& create_app_state() {
  return *new AppState(config::data_dir(), platform::system_clock());
}

}  // namespace vyk::app
