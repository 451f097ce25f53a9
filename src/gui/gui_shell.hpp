// The desktop shell on wxWidgets with a WebKitGTK web view: the window
// "main" with the embedded page, the page bridge, the tray icon, the
// second-launch handling and the set-up hook. Only the program links it.
#pragma once

#include "app/shell_start.hpp"

namespace vyk::gui {

// The shell for start-up.
app::ShellEntry shell_entry();

}  // namespace vyk::gui
