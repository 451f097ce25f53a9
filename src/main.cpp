// The program's entry point: start-up runs and never returns.
#include "lib/startup.hpp"

int main(int argc, char** argv) {
  vyk::startup::run(argc, argv);
}
