// The program's entry point: start-up runs the desktop shell and never returns.
#include "lib/gui/gui_shell.hpp"
#include "lib/startup.hpp"

int main(int argc, char** argv) {
  vyk::startup::run(argc, argv, vyk::gui::shell_entry());
}
