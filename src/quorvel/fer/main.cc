// fer: the graph command line and the hook context for Zoruro Code.
#include "quorvel/common/process.h"
#include "quorvel/fer/cli.h"
#include "quorvel/fer/context.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  return process::run_main(argc, argv, "fer", [](const std::vector<std::string>& args) {
    return fer::run(args, fer::Context::from_process());
  });
}
