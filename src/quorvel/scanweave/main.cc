// scanweave: scan a project and write its information graph (JSON or the
// SQLite store) and its symbol index.
#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quorvel/common/parallel.h"
#include "quorvel/common/process.h"
#include "quorvel/scanweave/cli.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // A scan allocates and frees hundreds of MB across its worker threads.
  // Left to itself the allocator returns freed memory to the system and
  // maps large blocks (the graph file's text runs) afresh each time; every
  // page then faults in again, and each return makes the kernel flush the
  // other threads' address translations. On a virtual machine those faults
  // were the largest part of a scan's system time. Freed memory is kept for
  // reuse instead; the process is short-lived.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc accepts
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  // Settings from the environment are read here, once, and passed on.
  const unsigned workers = quorvel::parallel::worker_count(std::getenv(quorvel::parallel::kWorkersEnv));
  return quorvel::process::run_main(argc, argv, "scanweave", [workers](const auto& args) {
    return quorvel::scanweave::run_cli("scanweave", args, workers);
  });
}
