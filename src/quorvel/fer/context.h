// What fer reads from its surroundings rather than from its arguments: the
// locations fixed once when the program starts and the environment values
// it reads (FER_QUERY, and QUORVEL_WORKERS for its scans and graph reads).
// Each program's main builds one record and passes it into the library, so
// fer, the packer and the launcher call the same functions with the same
// inputs, and a test builds its own record.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "quorvel/common/locations.h"
#include "quorvel/common/parallel.h"

namespace quorvel::fer {

class Context {
 public:
  // The process's own record: the locations beside the running executable,
  // from the environment and the working directory as they are now,
  // FER_QUERY and the worker count. Never throws: a failure to fix the locations (a removed
  // working directory) is kept, and locations() throws it to the first
  // caller that needs them, so a program that never does (help, usage)
  // is not stopped by it.
  static Context from_process();

  // A record with explicit values; `query_variable` is FER_QUERY (nullopt
  // for unset).
  explicit Context(locations::Locations locations,
                   std::optional<std::string> query_variable = std::nullopt,
                   unsigned workers = parallel::processor_count());

  // The locations; throws what fixing them threw (std::filesystem::
  // filesystem_error, as a rule).
  const locations::Locations& locations() const;

  // FER_QUERY: nullopt when unset; a set but empty value is empty text.
  const std::optional<std::string>& query_variable() const { return query_variable_; }

  // Threads a scan or a graph read uses (parallel::worker_count of
  // QUORVEL_WORKERS); what they give is the same whatever the number.
  unsigned workers() const { return workers_; }

 private:
  Context() = default;
  std::optional<locations::Locations> locations_;
  std::exception_ptr failure_;
  std::optional<std::string> query_variable_;
  unsigned workers_ = 1;
};

}  // namespace quorvel::fer
