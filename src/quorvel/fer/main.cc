// fer: placeholder entry point until its subsystem is built.
#include <cstdio>

int main() {
  std::fputs("fer: not available in this build yet\n", stderr);
  return 1;
}
