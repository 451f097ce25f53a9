// Waits until it is killed, or ends by itself after a minute so that a test
// that fails halfway leaves nothing running.
#ifdef _WIN32
#include <windows.h>

int main() {
  ::Sleep(60 * 1000);
}
#else
#include <unistd.h>

int main() {
  ::alarm(60);
  for (;;) ::pause();
}
#endif
