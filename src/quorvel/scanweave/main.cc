// scanweave: placeholder entry point until the scan driver is built.
#include <cstdio>

int main() {
  std::fputs("scanweave: not available in this build yet\n", stderr);
  return 1;
}
