// What a second launch hands to the running copy: its command-line arguments
// and its working folder, as one JSON object {"args":[...],"cwd":"..."}.
// Pure and thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::app {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const SecondLaunch&) const = default;
};

// The message for the hand-over. When the arguments would make it longer
// than `max_bytes`, they are left out: the running copy does not use them,
// and the hand-over itself must still arrive.
std::string encode_second_launch(const SecondLaunch& launch, std::size_t max_bytes);

// The launch in a received message, or nullopt when it is not one.
std::optional<SecondLaunch> decode_second_launch(std::string_view message);

// The handler for the messages the single-instance server receives: only a
// message that decodes as a second launch reaches `on_launch`; an empty or
// undecodable one (a connection that sent nothing or something else) is
// dropped with a DEBUG line. Runs on the caller's thread.
std::function<void(std::string)> second_launch_receiver(std::function<void(SecondLaunch)> on_launch);

}  // namespace vyk::app
