// packwright: prints the context pack for one query.
#include "quorvel/common/process.h"
#include "quorvel/packwright/cli.h"

int main(int argc, char** argv) {
  return quorvel::process::run_main(argc, argv, "packwright",
                                    [](const auto& args) { return quorvel::packwright::run(args); });
}
