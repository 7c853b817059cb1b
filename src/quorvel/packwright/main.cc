// packwright: prints the context pack for one query.
#include "quorvel/common/process.h"
#include "quorvel/packwright/cli.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  return process::run_main(argc, argv, "packwright", [](const std::vector<std::string>& args) {
    return packwright::run(args, fer::Context::from_process());
  });
}
