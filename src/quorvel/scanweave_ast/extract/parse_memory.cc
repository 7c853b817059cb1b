// Allocator hooks for the tree-sitter runtime: the C library's functions
// behind a header that marks each block, listed per thread while a
// ParseMemory is active.
#include "quorvel/scanweave_ast/extract/parse_memory.h"

#include <tree_sitter/api.h>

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
  static void link(BlockHeader* h) {
    h->mark = mark_of(h);
    if (ParseMemory* m = current) {
      h->prev = &m->head_;
      h->next = m->head_.next;
      m->head_.next->prev = h;
      m->head_.next = h;
      ++m->live_;
    } else {
      h->prev = h->next = nullptr;
    }
  }
  static void unlink(BlockHeader* h) {
    h->mark = 0;
    if (!h->prev) return;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    if (current) --current->live_;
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
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + n));
    if (!h) out_of_memory();
    link(h);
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
    unlink(h);
    auto* nh = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + n));
    if (!nh) out_of_memory();
    link(nh);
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

ParseMemory::ParseMemory() : previous_(current) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    ts_set_allocator(Hooks::malloc_hook, Hooks::calloc_hook, Hooks::realloc_hook, Hooks::free_hook);
  });
  head_.prev = head_.next = &head_;
  head_.mark = 0;
  current = this;
}

ParseMemory::~ParseMemory() {
  // Blocks the runtime lost track of.
  for (BlockHeader* h = head_.next; h != &head_;) {
    BlockHeader* next = h->next;
    h->mark = 0;
    std::free(h);
    h = next;
  }
  current = previous_;
}

}  // namespace quorvel::scanweave_ast::detail
