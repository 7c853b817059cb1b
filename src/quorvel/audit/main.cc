// audit: code-health checks, debt score and fix roadmap for a project.
#include <cstdlib>

#include "quorvel/audit/cli.h"
#include "quorvel/common/process.h"

int main(int argc, char** argv) {
  // HOME is read once, here: what a leading "~" of --root stands for.
  const char* home = std::getenv("HOME");
  return quorvel::process::run_main(argc, argv, "audit", [home](const std::vector<std::string>& args) {
    return quorvel::audit::run(args, home);
  });
}
