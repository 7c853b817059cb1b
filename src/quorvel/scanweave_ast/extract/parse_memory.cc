// Allocator hooks for the tree-sitter runtime: the C library's functions
// behind a header that marks each block, listed per thread while a
// ParseMemory is active.
#include "quorvel/scanweave_ast/extract/parse_memory.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quorvel::scanweave_ast::detail {
namespace {

static_assert(sizeof(BlockHeader) % 16 == 0);

thread_local ParseMemory* current = nullptr;

constexpr std::uintptr_t kMarkKey = 0x9E3779B97F4A7C15u;
std::uintptr_t mark_of(const BlockHeader* h) { return reinterpret_cast<std::uintptr_t>(h) ^ kMarkKey; }

// The runtime's own allocator aborts when memory runs out; an exception
// cannot cross its C frames, so these do the same.
[[noreturn]] void out_of_memory() {
  std::fputs("scanweave_ast: out of memory while parsing\n", stderr);
  std::abort();
}

}  // namespace

struct Hooks {
  static void link(BlockHeader* h, std::size_t size) {
    h->mark = mark_of(h);
    h->size = size;
    if (ParseMemory* m = current) {
      m->add(size);
      h->prev = &m->head_;
      h->next = m->head_.next;
      m->head_.next->prev = h;
      m->head_.next = h;
    } else {
      h->prev = h->next = nullptr;
    }
  }
  static void unlink(BlockHeader* h) {
    h->mark = 0;
    if (!h->prev) return;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    if (ParseMemory* m = current) {
      --m->live_;
      m->live_bytes_ -= std::min(h->size, m->live_bytes_);
    }
  }
  // The header of a pointer the runtime got from us, or null. A stray
  // pointer points into the middle of one of our blocks, so the bytes in
  // front of it are readable.
  static BlockHeader* header_of(void* p) {
    BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
    if (h->mark == mark_of(h)) return h;
    if (current) ++current->ignored_frees_;
    return nullptr;
  }

  static void* malloc_hook(std::size_t n) {
    if (n > SIZE_MAX - sizeof(BlockHeader)) out_of_memory();
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + n));
    if (!h) out_of_memory();
    link(h, sizeof(BlockHeader) + n);
    return h + 1;
  }
  static void* calloc_hook(std::size_t count, std::size_t n) {
    if (n != 0 && count > (SIZE_MAX - sizeof(BlockHeader)) / n) out_of_memory();
    void* p = malloc_hook(count * n);
    std::memset(p, 0, count * n);
    return p;
  }
  static void* realloc_hook(void* old, std::size_t n) {
    if (!old) return malloc_hook(n);
    BlockHeader* h = header_of(old);
    if (!h) return malloc_hook(n);  // not ours: leave it, hand out a fresh block
    if (n > SIZE_MAX - sizeof(BlockHeader)) out_of_memory();
    unlink(h);
    auto* nh = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + n));
    if (!nh) out_of_memory();
    // A grown block counts whole as handed out again: the runtime's
    // recovery grows its child lists this way, and the copy is its work.
    link(nh, sizeof(BlockHeader) + n);
    return nh + 1;
  }
  static void free_hook(void* p) {
    if (!p) return;
    if (BlockHeader* h = header_of(p)) {
      unlink(h);
      std::free(h);
    }
  }
};

void ParseMemory::add(std::size_t bytes) {
  ++live_;
  live_bytes_ += bytes;
  peak_bytes_ = std::max(peak_bytes_, live_bytes_);
  allocated_bytes_ += bytes;
  if (overrun_ != Overrun::none) return;
  if (limits_.live_bytes && live_bytes_ > limits_.live_bytes) overrun_ = Overrun::memory;
  else if (limits_.allocated_bytes && allocated_bytes_ > limits_.allocated_bytes) overrun_ = Overrun::work;
  if (overrun_ != Overrun::none) cancel_ = 1;
}

bool ParseMemory::current_overrun() { return current && current->overrun_ != Overrun::none; }

void* parse_malloc(std::size_t n) { return Hooks::malloc_hook(n); }
void parse_free(void* p) { Hooks::free_hook(p); }

ParseMemory::ParseMemory(MemoryLimits limits) : limits_(limits), previous_(current) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    ts_set_allocator(Hooks::malloc_hook, Hooks::calloc_hook, Hooks::realloc_hook, Hooks::free_hook);
  });
  head_.prev = head_.next = &head_;
  head_.mark = 0;
  current = this;
}

void ParseMemory::free_listed() {
  for (BlockHeader* h = head_.next; h != &head_;) {
    BlockHeader* next = h->next;
    h->mark = 0;
    std::free(h);
    h = next;
  }
  head_.prev = head_.next = &head_;
}

void ParseMemory::restart() {
  free_listed();
  live_ = 0;
  live_bytes_ = peak_bytes_ = 0;
  allocated_bytes_ = 0;
  overrun_ = Overrun::none;
  cancel_ = 0;
}

ParseMemory::~ParseMemory() {
  // Blocks the runtime lost track of.
  free_listed();
  current = previous_;
}

}  // namespace quorvel::scanweave_ast::detail
