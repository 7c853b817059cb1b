// Heap growth on huge pages through glibc's documented knobs: a top pad
// makes the next extension of the main heap one large step (and keeps
// frees from trimming it back), and madvise marks that step.
#include "quorvel/common/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace quorvel::heap {

void expect_growth(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  if (!kGrowsHeap) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  if (bytes < 4 * kHuge || bytes > std::size_t(INT_MAX)) return;
  if (mallopt(M_TOP_PAD, int(bytes)) == 0) return;
  // Small allocations come from the main heap: take them until it has to
  // grow, which it then does by the pad in one step.
  constexpr int kProbes = 64;
  constexpr std::size_t kProbe = std::size_t(64) << 10;  // below any mmap threshold
  void* probes[kProbes] = {};
  auto* const before = static_cast<char*>(sbrk(0));
  for (int i = 0; i < kProbes && static_cast<char*>(sbrk(0)) == before; ++i) {
    probes[i] = std::malloc(kProbe);
  }
  auto* const after = static_cast<char*>(sbrk(0));
  // The step is the pad less what was free at the top.
  if (after > before && std::size_t(after - before) >= bytes / 2) {
    const auto from = (reinterpret_cast<std::uintptr_t>(before) + kHuge - 1) & ~(kHuge - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(after) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  for (void* p : probes) std::free(p);
#else
  (void)bytes;
#endif
}

void give_back() {
#if defined(__GLIBC__)
  if (kGrowsHeap) malloc_trim(0);
#endif
}

void end_growth() {
#if defined(__GLIBC__)
  if (kGrowsHeap) mallopt(M_TOP_PAD, 128 << 10);  // glibc's default
#endif
}

}  // namespace quorvel::heap
