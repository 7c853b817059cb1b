// scanweave: scan a project and write its information graph (JSON or the
// SQLite store) and its symbol index.
#include "quorvel/common/process.h"
#include "quorvel/scanweave/cli.h"

int main(int argc, char** argv) {
  return quorvel::process::run_main(argc, argv, "scanweave", [](const auto& args) {
    return quorvel::scanweave::run_cli("scanweave", args);
  });
}
