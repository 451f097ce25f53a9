// The page's window operations answered for the real window: its state
// (visible, maximised, focused, ...), title, sizes and positions in physical
// pixels, scale factor and theme, and the maximise toggle. UI thread only.
#pragma once

#include <wx/frame.h>

#include "bridge/window_control.hpp"

namespace vyk::gui {

class FrameWindowControl final : public bridge::WindowControl {
 public:
  explicit FrameWindowControl(wxFrame& frame) : frame_(frame) {}

  std::optional<bridge::Answer> answer(std::string_view operation) override;

 private:
  wxFrame& frame_;
};

}  // namespace vyk::gui
