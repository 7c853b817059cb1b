// The process heap when one step is about to build a large document of
// many small objects (a stored graph: about a million of them).
#pragma once

#include <cstddef>

namespace quorvel::heap {

// Whether expect_growth acts in this build: only over glibc's own
// allocator, not over a sanitizer's.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kGrowsHeap = false;
#else
inline constexpr bool kGrowsHeap = true;
#endif
#else
inline constexpr bool kGrowsHeap = true;
#endif
#else
inline constexpr bool kGrowsHeap = false;
#endif

// Grows the heap now by about `bytes` and asks for that part to be backed
// by transparent huge pages. Building a document of tens of MB out of small
// allocations otherwise spends most of its time in 4 KiB page faults (two
// thirds of a stored graph's load). Only address space is taken: memory
// still comes as it is touched, 2 MiB at a time. Best effort: where the
// system offers no huge pages or the heap cannot grow in place, nothing
// changes. Not for concurrent use with other threads' allocations. The
// heap then keeps a pad of `bytes` at its top until end_growth().
void expect_growth(std::size_t bytes);
// Back to the usual pad, once the document is built: what the step left
// unused can be given back again.
void end_growth();

// Hands the free memory of every arena back to the system: after a step
// that freed much (a scan's records) and before one that builds much on
// other threads, which would otherwise take fresh pages beside the freed
// ones. Best effort; nothing where the allocator offers no such call.
void give_back();

// expect_growth for a scope.
class Growth {
 public:
  explicit Growth(std::size_t bytes) { expect_growth(bytes); }
  ~Growth() { end_growth(); }
  Growth(const Growth&) = delete;
  Growth& operator=(const Growth&) = delete;
};

}  // namespace quorvel::heap
