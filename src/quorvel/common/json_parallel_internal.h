// What the run reader lets its tests and benchmarks watch.
#pragma once

#include <cstddef>

namespace quorvel::json::detail {

// The bytes parse_lists_in_runs has read from files so far in this
// process, on every thread: a document that does not split must cost about
// one read of a few runs, not a read to its end per run.
std::size_t bytes_read_in_runs();

}  // namespace quorvel::json::detail
