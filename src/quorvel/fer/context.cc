// The process's record, built once by main.
#include "quorvel/fer/context.h"

#include <cstdlib>

namespace quorvel::fer {

Context Context::from_process() {
  Context c;
  // Only the locations lookup is guarded. Its exception is stored so that locations() can rethrow
  // it later.
  try {
    c.locations_ = locations::for_process();
  } catch (...) {
    c.failure_ = std::current_exception();
  }
  // An unset variable leaves nullopt, while a set but empty one stores empty text.
  if (const char* q = std::getenv("FER_QUERY")) c.query_variable_ = std::string(q);
  c.workers_ = parallel::worker_count(std::getenv(parallel::kWorkersEnv));
  return c;
}

Context::Context(locations::Locations locations, std::optional<std::string> query_variable, unsigned workers)
    : locations_(std::move(locations)), query_variable_(std::move(query_variable)), workers_(workers) {}

const locations::Locations& Context::locations() const {
  // failure_ is set only when from_process caught an error; in every other case locations_ holds a
  // value.
  if (!locations_) std::rethrow_exception(failure_);
  return *locations_;
}

}  // namespace quorvel::fer
