#include "app/self_install.hpp"

#include <memory>

#include "app/update_loop.hpp"
#include "build_settings.hpp"
#include "log/logging.hpp"
#include "platform/environment.hpp"
#include "platform/process_exit.hpp"
#include "platform/self_update.hpp"

namespace vyk::app {
namespace {

std::optional<std::string> test_override(const char* name) {
  if (!build::test_build) return std::nullopt;
  auto value = platform::environment_variable(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> install_over_self(const SelfInstallTarget& target, std::string_view package) {
  if (auto error = platform::replace_executable(target.executable, package)) return error;
  if (target.release_instance) target.release_instance();
  if (auto error = platform::start_detached(target.executable, target.args)) return error;
  log::info(kUpdateLogTarget, "new version started; exiting");
  platform::exit_process_now(0);
}

UpdaterSettings program_updater_settings(std::function<void()> release_instance, std::vector<std::string> args,
                                         bool install_enabled) {
  UpdaterSettings settings;
  settings.endpoint = test_override("VYK_TEST_UPDATE_ENDPOINT").value_or(std::string(build::update_endpoint));
  settings.public_key = test_override("VYK_TEST_UPDATE_PUBKEY").value_or(std::string(build::update_pubkey));
  settings.running_version = std::string(build::version);
  settings.blocked = []() -> std::optional<std::string> {
    const auto executable = platform::own_executable();
    if (!executable) return std::string("the program's own file cannot be found");
    return platform::replacement_blocked(*executable);
  };
  settings.install = [release_instance = std::move(release_instance), args = std::move(args),
                      install_enabled](std::string_view package) -> std::optional<std::string> {
    if (!install_enabled) return std::nullopt;
    const auto executable = platform::own_executable();
    if (!executable) return std::string("the program's own file cannot be found");
    return install_over_self(SelfInstallTarget{*executable, args, release_instance}, package);
  };
  return settings;
}

void spawn_program_update_loop(UpdaterSettings settings, EventSink emit) {
  auto shared = std::make_shared<UpdaterSettings>(std::move(settings));
  auto refused = std::make_shared<RefusedUpdates>();
  UpdateLoopHooks hooks;
  hooks.check = [shared, refused, emit = std::move(emit)] {
    (void)check_for_updates([&] { return make_updater(*shared); }, emit, *refused, shared->running_version);
  };
  hooks.read_period_env = [] { return platform::environment_variable("VYK_UPDATE_INTERVAL_SECS"); };
  spawn_update_loop(std::move(hooks));
}

}  // namespace vyk::app
