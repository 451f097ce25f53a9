/*
 * Turns a second launch into one compact JSON message and back, and wraps a callback so that only
 * messages that decode as a launch reach it. The record traits let the json helpers map the two
 * fields by name.
 */
#include "app/second_launch.hpp"

#include "json/record.hpp"
#include "log/logging.hpp"

namespace vyk::json {
template <>
struct RecordTraits<app::SecondLaunch> {
  static constexpr std::string_view name = "SecondLaunch";
  static inline const auto fields =
      std::make_tuple(field("args", &app::SecondLaunch::args), field("cwd", &app::SecondLaunch::cwd));
};
}  // namespace vyk::json

namespace vyk::app {
namespace {

constexpr std::string_view kSecondLaunchLogTarget = "vyk_zelt_lib";

}  // namespace

std::string encode_second_launch(const SecondLaunch& launch, std::size_t max_bytes) {
  std::string message = json::to_compact(launch);
  if (message.size() <= max_bytes) return message;
  // When the full message is too long, the args are dropped, and cwd is kept only while it is
  // shorter than half the limit. For example, max_bytes 100 keeps a 49-byte cwd but empties a
  // 50-byte one.
  return json::to_compact(SecondLaunch{{}, launch.cwd.size() < max_bytes / 2 ? launch.cwd : std::string()});
}

std::optional<SecondLaunch> decode_second_launch(std::string_view message) {
  auto launch = json::from_json<SecondLaunch>(message);
  if (!launch) return std::nullopt;
  return std::move(*launch);
}

std::function<void(std::string)> second_launch_receiver(std::function<void(SecondLaunch)> on_launch) {
  return [on_launch = std::move(on_launch)](const std::string& message) {
    auto launch = decode_second_launch(message);
    if (!launch) {
      log::debug(kSecondLaunchLogTarget, "ignored a hand-over that is not a second launch ({} bytes)", message.size());
      return;
    }
    on_launch(std::move(*launch));
  };
}

}  // namespace vyk::app
