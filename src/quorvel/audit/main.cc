// audit: code-health checks, debt score and fix roadmap for a project.
#include "quorvel/audit/cli.h"
#include "quorvel/common/process.h"

int main(int argc, char** argv) {
  return quorvel::process::run_main(argc, argv, "audit", quorvel::audit::run);
}
