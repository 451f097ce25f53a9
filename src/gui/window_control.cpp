/*
 * Answers the page's window queries for a wxFrame. answer matches the operation name against a
 * fixed list and reads the frame's state, style flags, title, scale or the system theme. Sizes and
 * positions come back as small JSON objects in physical pixels, converted with the content scale
 * factor. An unknown name yields std::nullopt, leaving it to the caller.
 */
#include "gui/window_control.hpp"

#include <wx/settings.h>

#include <cmath>
#include <string>

#include "json/writer.hpp"

namespace vyk::gui {
namespace {

using bridge::Answer;

// Rounds to the nearest whole pixel: a width of 801 at scale 1.25 gives 1001.25, answered as 1001.
long physical(int logical, double scale) {
  return std::lround(logical * scale);
}

Answer size_answer(wxSize size, double scale) {
  json::Writer w;
  w.begin_object();
  w.key("width");
  w.signed_integer(physical(size.GetWidth(), scale));
  w.key("height");
  w.signed_integer(physical(size.GetHeight(), scale));
  w.end_object();
  return Answer::resolve_json(w.take());
}

Answer position_answer(wxPoint point, double scale) {
  json::Writer w;
  w.begin_object();
  w.key("x");
  w.signed_integer(physical(point.x, scale));
  w.key("y");
  w.signed_integer(physical(point.y, scale));
  w.end_object();
  return Answer::resolve_json(w.take());
}

}  // namespace

std::optional<Answer> FrameWindowControl::answer(std::string_view operation) {
  // Read once before the dispatch, so the sizes, positions and the scale_factor answer all use the
  // same value.
  const double scale = frame_.GetContentScaleFactor();
  if (operation == "is_visible") return Answer::resolve(frame_.IsShown());
  if (operation == "is_maximized") return Answer::resolve(frame_.IsMaximized());
  if (operation == "is_minimized") return Answer::resolve(frame_.IsIconized());
  if (operation == "is_fullscreen") return Answer::resolve(frame_.IsFullScreen());
  if (operation == "is_focused") return Answer::resolve(frame_.IsActive());
  if (operation == "is_enabled") return Answer::resolve(frame_.IsEnabled());
  // A frame counts as decorated unless it was made borderless; the checks below each read one
  // style flag.
  if (operation == "is_decorated") return Answer::resolve(!frame_.HasFlag(wxBORDER_NONE));
  if (operation == "is_resizable") return Answer::resolve(frame_.HasFlag(wxRESIZE_BORDER));
  if (operation == "is_maximizable") return Answer::resolve(frame_.HasFlag(wxMAXIMIZE_BOX));
  if (operation == "is_minimizable") return Answer::resolve(frame_.HasFlag(wxMINIMIZE_BOX));
  if (operation == "is_closable") return Answer::resolve(frame_.HasFlag(wxCLOSE_BOX));
  if (operation == "is_always_on_top") return Answer::resolve(frame_.HasFlag(wxSTAY_ON_TOP));
  if (operation == "title") return Answer::resolve(frame_.GetTitle().utf8_string());
  if (operation == "scale_factor") return Answer::resolve(scale);
  if (operation == "theme") {
    return Answer::resolve(std::string(wxSystemSettings::GetAppearance().IsDark() ? "dark" : "light"));
  }
  if (operation == "inner_size") return size_answer(frame_.GetClientSize(), scale);
  if (operation == "outer_size") return size_answer(frame_.GetSize(), scale);
  // The client area's origin is relative to the frame's outer corner, so adding it to the screen
  // position gives where the client area sits on screen.
  if (operation == "inner_position")
    return position_answer(frame_.GetScreenPosition() + frame_.GetClientAreaOrigin(), scale);
  if (operation == "outer_position") return position_answer(frame_.GetScreenPosition(), scale);
  if (operation == "internal_toggle_maximize") {
    // On a frame without a maximise box nothing changes, yet the answer is still null.
    if (frame_.HasFlag(wxMAXIMIZE_BOX)) frame_.Maximize(!frame_.IsMaximized());
    return Answer::null();
  }
  return std::nullopt;
}

}  // namespace vyk::gui
