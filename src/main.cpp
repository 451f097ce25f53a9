// The program's entry point: start-up runs the desktop shell and never returns.
#include "app/startup.hpp"
#include "gui/gui_shell.hpp"

int main(int argc, char** argv) {
  vyk::app::run(argc, argv, vyk::gui::shell_entry());
}
