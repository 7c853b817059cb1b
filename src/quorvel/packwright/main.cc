// packwright: placeholder entry point until its subsystem is built; it says so
// and fails rather than pretending to work.
#include <cstdio>

int main() {
  std::fputs("packwright: not available in this build yet\n", stderr);
  return 1;
}
