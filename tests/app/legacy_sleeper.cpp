// Waits until it is killed, or ends by itself after a minute so that a test
// that fails halfway leaves nothing running.
#include <unistd.h>

int main() {
  ::alarm(60);
  for (;;) ::pause();
}
