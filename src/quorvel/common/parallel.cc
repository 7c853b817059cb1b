// The worker count for the ordered parallel map.
#include "quorvel/common/parallel.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quorvel::parallel {

unsigned worker_count() {
  if (const char* v = std::getenv("QUORVEL_WORKERS")) {
    const std::string_view text(v);
    unsigned n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size() && n >= 1) return n;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace quorvel::parallel
