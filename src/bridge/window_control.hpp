// What the page may ask of its own window through the shell's window
// operations ("plugin:window|is_visible", "plugin:window|inner_size", ...):
// the desktop shell answers for the real window. UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "bridge/command_call.hpp"

namespace vyk::bridge {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // The answer to one window operation (the name after "plugin:window|"),
  // or nullopt for an operation this window does not answer.
  virtual std::optional<Answer> answer(std::string_view operation) = 0;
};

}  // namespace vyk::bridge
