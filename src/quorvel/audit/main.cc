// audit: code-health checks, debt score and fix roadmap for a project.
#include <string>
#include <vector>

#include "quorvel/audit/cli.h"
#include "quorvel/common/process.h"

int main(int argc, char** argv) {
  return quorvel::process::run_main("audit", [&] {
    return quorvel::audit::run(std::vector<std::string>(argv + 1, argv + argc));
  });
}
