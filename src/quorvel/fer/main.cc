// fer: the graph command line and the hook context for Zoruro Code.
#include "quorvel/common/process.h"
#include "quorvel/fer/cli.h"

int main(int argc, char** argv) {
  return quorvel::process::run_main(argc, argv, "fer",
                                    [](const auto& args) { return quorvel::fer::run(args); });
}
