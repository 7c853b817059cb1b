// packwright: prints the context pack for one query.
#include <string>
#include <vector>

#include "quorvel/common/process.h"
#include "quorvel/packwright/cli.h"

int main(int argc, char** argv) {
  return quorvel::process::run_main("packwright", [&] {
    return quorvel::packwright::run(std::vector<std::string>(argv + 1, argv + argc));
  });
}
