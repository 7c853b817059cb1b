// Memory bookkeeping for one parse. The tree-sitter runtime this program
// links (0.20.7) miscounts the children of a node that gathers more than
// 65535 of them, as error recovery does for a file of tens of thousands of
// unclosed brackets, and then frees a pointer into the middle of a block,
// which makes glibc abort the whole process. The runtime's allocations
// therefore carry a small header that marks a block as handed out; a free
// of a pointer without one is ignored. While a ParseMemory is active on a
// thread, that thread's blocks are also listed, so that whatever the
// miscount leaves unfreed is released when the ParseMemory ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::scanweave_ast::detail {

// In front of every block the runtime gets; 32 bytes keep its alignment.
struct BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  std::uintptr_t mark;  // derived from the header's own address
  std::uintptr_t unused;
};

class ParseMemory {
 public:
  // Installs the allocator hooks on first use and makes this record the
  // thread's current one. Records on one thread end in reverse order.
  ParseMemory();
  ~ParseMemory();
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;

  // Blocks handed out and not yet freed (0 after a clean parse and delete).
  std::size_t live() const { return live_; }
  // Frees of pointers that were never handed out, so far.
  std::size_t ignored_frees() const { return ignored_frees_; }

 private:
  friend struct Hooks;
  BlockHeader head_;  // sentinel of the circular list of live blocks
  std::size_t live_ = 0;
  std::size_t ignored_frees_ = 0;
  ParseMemory* previous_;
};

}  // namespace quorvel::scanweave_ast::detail
