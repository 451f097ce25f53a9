// What a second launch hands to the running copy: its command-line arguments
// and its working folder, as one JSON object {"args":[...],"cwd":"..."}.
// Pure and thread-safe.
#pragma once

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

}  // namespace vyk::app
