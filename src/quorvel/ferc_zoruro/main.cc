// ferc-zoruro: packs graph-backed context for one question and hands it,
// with the question, to Zoruro Code.
#include <cstdlib>

#include "quorvel/common/process.h"
#include "quorvel/ferc_zoruro/cli.h"
#include "quorvel/ferc_zoruro/launch.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  return process::run_main(argc, argv, ferc_zoruro::kProgramName,
                           [](const std::vector<std::string>& args) {
                             // Read once, at start: the settings and PATH,
                             // where zoruro is looked for.
                             const int status = ferc_zoruro::run(
                                 args, ferc_zoruro::default_services(fer::Context::from_process(),
                                                                     std::getenv("PATH")));
                             process::flush_stdout();
                             return status;
                           });
}
