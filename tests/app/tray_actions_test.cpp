// The tray icon's decisions, event by event, on a stand-in for the menu, the
// window and the program.
#include "app/tray_actions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyk::app {
namespace {

// Records what was asked of it; a shown window stays shown.
class RecordingTarget final : public TrayTarget {
 public:
  explicit RecordingTarget(bool window_shown) : window_shown(window_shown) {}
  void open_menu() override { calls.push_back("open menu"); }
  // Each call only appends its name, so a row's expected calls list the exact order and count of
  // what the event asked for.
  void show_window() override {
    calls.push_back("show window");
    // Only this call changes the window's state, so a row whose shown_after differs from its
    // window_shown must have asked to show the window.
    window_shown = true;
  }
  void quit() override { calls.push_back("quit"); }

  bool window_shown;
  std::vector<std::string> calls;
};

// One case: the event and item id given in, the window's state before, the action expected back,
// the calls expected on the target and the window's state after.
struct Row {
  const char* name;
  TrayEvent event;
  const char* item;
  bool window_shown;
  TrayAction action;
  std::vector<std::string> calls;
  bool shown_after;
};

TEST(TrayActions, EachEventDoesItsOneThingWhateverTheWindowsState) {
  // Item ids are matched exactly: "Quit" is unknown where "quit" quits, and an id given with any
  // event but menu_item is ignored.
  const std::vector<Row> rows = {
      {"right click opens the menu, the window stays hidden",
       TrayEvent::right_click,
       "",
       false,
       TrayAction::open_menu,
       {"open menu"},
       false},
      {"right click over a shown window", TrayEvent::right_click, "", true, TrayAction::open_menu, {"open menu"}, true},
      {"the menu key opens the menu", TrayEvent::menu_key, "", false, TrayAction::open_menu, {"open menu"}, false},
      {"left click shows the hidden window",
       TrayEvent::left_click,
       "",
       false,
       TrayAction::show_window,
       {"show window"},
       true},
      {"left click brings a shown window forward",
       TrayEvent::left_click,
       "",
       true,
       TrayAction::show_window,
       {"show window"},
       true},
      {"middle click does nothing", TrayEvent::middle_click, "", false, TrayAction::none, {}, false},
      {"\"Open VYK ZELT\" shows the window",
       TrayEvent::menu_item,
       "show",
       false,
       TrayAction::show_window,
       {"show window"},
       true},
      {"\"Quit\" while the window is hidden quits, showing nothing",
       TrayEvent::menu_item,
       "quit",
       false,
       TrayAction::quit,
       {"quit"},
       false},
      {"\"Quit\" while the window is shown", TrayEvent::menu_item, "quit", true, TrayAction::quit, {"quit"}, true},
      {"an unknown item does nothing", TrayEvent::menu_item, "Quit", false, TrayAction::none, {}, false},
      {"an item id only counts for a menu item",
       TrayEvent::right_click,
       "quit",
       false,
       TrayAction::open_menu,
       {"open menu"},
       false},
  };
  for (const Row& row : rows) {
    // A fresh target for each row, so calls and window state never carry over from one row to the
    // next.
    RecordingTarget target(row.window_shown);
    EXPECT_EQ(handle_tray_event(target, row.event, row.item), row.action) << row.name;
    EXPECT_EQ(target.calls, row.calls) << row.name;
    EXPECT_EQ(target.window_shown, row.shown_after) << row.name;
    // The pure decision must return the same action that handle_tray_event reported for the same
    // event and item.
    EXPECT_EQ(tray_action(row.event, row.item), row.action) << row.name;
  }
}

}  // namespace
}  // namespace vyk::app
