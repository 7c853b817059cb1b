// Memory bookkeeping for one parse. The tree-sitter runtime this program
// links (0.20.7) miscounts the children of a node that gathers more than
// 65535 of them, as error recovery does for a file of tens of thousands of
// unclosed brackets, and then frees a pointer into the middle of a block,
// which makes glibc abort the whole process. The runtime's allocations
// therefore carry a small header that marks a block as handed out; a free
// of a pointer without one is ignored. While a ParseMemory is active on a
// thread, that thread's blocks are also listed, so that whatever the
// miscount leaves unfreed is released when the ParseMemory ends.
//
// The same record keeps the parse's bounds: the bytes it holds at once and
// the bytes it has been handed in all, freed or not (a measure of its work:
// the runtime's error recovery copies ever longer child lists, so the sum
// grows with the time it takes, and it is the same on every run). Past
// either bound the record raises the flag the runtime reads every few
// steps, and the parse stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace quorvel::scanweave_ast::detail {

// In front of every block the runtime gets; 32 bytes keep its alignment.
struct BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  std::uintptr_t mark;  // derived from the header's own address
  std::size_t size;     // of the whole block, this header included
};

// Which bound a parse went past first.
enum class Overrun { none, memory, work };

// The bounds of one ParseMemory, in bytes; 0: none.
struct MemoryLimits {
  std::size_t live_bytes = 0;        // held at once
  std::uint64_t allocated_bytes = 0;  // handed out in all
};

class ParseMemory {
 public:
  // Installs the allocator hooks on first use and makes this record the
  // thread's current one. Records on one thread end in reverse order.
  explicit ParseMemory(MemoryLimits limits = {});
  ~ParseMemory();
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;

  // Blocks handed out and not yet freed (0 after a clean parse and delete).
  std::size_t live() const { return live_; }
  // Frees of pointers that were never handed out, so far.
  std::size_t ignored_frees() const { return ignored_frees_; }
  // Bytes held now, the most held at once, and handed out in all (headers
  // included).
  std::size_t live_bytes() const { return live_bytes_; }
  std::size_t peak_bytes() const { return peak_bytes_; }
  std::uint64_t allocated_bytes() const { return allocated_bytes_; }
  // The first bound passed, if any. Once passed, the record stays so.
  Overrun overrun() const { return overrun_; }
  // Non-zero from the moment a bound is passed: for the runtime's
  // cancellation flag.
  const std::size_t* cancel_flag() const { return &cancel_; }

  // Frees every block still listed and counts from zero again, for a
  // parse started afresh: only when the runtime holds none of them (its
  // parser deleted, no tree).
  void restart();

  // Whether the thread's current record has passed a bound (false when
  // none is active): long loops over a tree stop on it.
  static bool current_overrun();

 private:
  friend struct Hooks;
  void add(std::size_t bytes);
  void free_listed();
  BlockHeader head_;  // sentinel of the circular list of live blocks
  std::size_t live_ = 0;
  std::size_t ignored_frees_ = 0;
  MemoryLimits limits_;
  std::size_t live_bytes_ = 0;
  std::size_t peak_bytes_ = 0;
  std::uint64_t allocated_bytes_ = 0;
  Overrun overrun_ = Overrun::none;
  std::size_t cancel_ = 0;
  ParseMemory* previous_;
};

// Blocks from the same hooks, for the walks over a tree: what they hold
// counts against the thread's current record like the runtime's own.
void* parse_malloc(std::size_t n);
void parse_free(void* p);

// A standard allocator over parse_malloc, for containers that grow with a
// tree while it is walked.
template <typename T>
struct ParseAllocator {
  using value_type = T;
  ParseAllocator() = default;
  template <typename U>
  ParseAllocator(const ParseAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(parse_malloc(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) { parse_free(p); }
  template <typename U>
  bool operator==(const ParseAllocator<U>&) const { return true; }
};

}  // namespace quorvel::scanweave_ast::detail
