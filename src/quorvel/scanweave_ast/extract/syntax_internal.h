// What the syntax-tree extractors share: one parse per call, node text,
// child iteration and a pre-order walk that keeps its path on the heap, so
// a tree thousands of levels deep needs no machine stack in proportion.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/parse_memory.h"

namespace quorvel::scanweave_ast::detail {

// A parsed tree owning its parser's result; the parser itself lives only
// for the parse. `src` must outlive every node read from the tree. The
// runtime's allocations are recorded while the tree lives (parse_memory.h),
// so trees on one thread must end in reverse order of creation and a tree
// must not move to another thread. The memory bounds of the budget hold for
// the tree's whole life: the parse, and the walks over the tree after it.
class SyntaxTree {
 public:
  // Parses `src` (UTF-8) with `lang`, which the runtime has accepted,
  // giving up once the parse passes a bound of `budget` (ParseBudget in
  // extract.h). Throws std::runtime_error when the runtime refuses the
  // grammar.
  SyntaxTree(const TSLanguage* lang, std::string_view src, const ParseBudget& budget);
  // False when the parse, or a walk since, passed a bound of its budget:
  // there is no tree then, or what a walk read from it is to be dropped.
  bool parsed() const { return given_up() == GiveUp::none; }
  // The bound passed first, if any.
  GiveUp given_up() const;
  // Attempts the parse took (1 unless a wall-clock slice halted one).
  unsigned slices() const { return slices_; }
  const ParseMemory& memory() const { return memory_; }
  TSNode root() const { return ts_tree_root_node(tree_.get()); }

 private:
  struct Free {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
  };
  ParseMemory memory_;  // declared first: outlives the tree
  std::unique_ptr<TSTree, Free> tree_;
  unsigned slices_ = 0;
  bool out_of_cpu_ = false;
};

// What a parse whose attempt halted at the end of a wall-clock slice of
// `slice` microseconds, having spent `spent` of its thread's CPU time,
// does: 0 to give up (the guard is spent), else the slice of the next
// attempt, twice as long (at least the budget's shortest slice).
std::uint64_t next_slice(const ParseBudget& budget, std::uint64_t slice, std::uint64_t spent);

// The calling thread's CPU time so far, in microseconds (its CPU clock);
// UINT64_MAX when that clock cannot be read.
std::uint64_t thread_cpu_micros();

inline std::string_view node_type(TSNode n) { return ts_node_type(n); }

inline std::int64_t start_row(TSNode n) { return ts_node_start_point(n).row; }
inline std::int64_t end_row(TSNode n) { return ts_node_end_point(n).row; }

// The source text of a node: its byte span cut to `src`, decoded with
// invalid sequences dropped. A zero-width node gives "".
std::string node_text(TSNode n, std::string_view src);

// The child under a grammar field, or a null node.
inline TSNode field(TSNode n, const char* name) {
  return ts_node_child_by_field_name(n, name, static_cast<std::uint32_t>(std::strlen(name)));
}

// Calls fn(child) for every child, named and anonymous, in document order.
// (ts_node_child(n, i) walks i siblings each time; a cursor does not.)
template <typename Fn>
void for_each_child(TSNode n, Fn&& fn) {
  TSTreeCursor c = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do fn(ts_tree_cursor_current_node(&c));
    while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
}

// Pre-order walk of the whole tree under `root`: visit(node, parent) for
// every node (parent is a null node for the root), then its children in
// document order, always descending. What the walk holds (the cursor's
// path and the ancestors, both as deep as the tree) counts against the
// tree's memory bound, and the walk stops early once a bound is passed
// (SyntaxTree::parsed() then says so).
template <typename Visit>
void walk_preorder(TSNode root, Visit&& visit) {
  TSTreeCursor c = ts_tree_cursor_new(root);
  std::vector<TSNode, ParseAllocator<TSNode>> path;  // ancestors of the current node
  TSNode none{};
  for (;;) {
    if (ParseMemory::current_overrun()) {
      ts_tree_cursor_delete(&c);
      return;
    }
    TSNode n = ts_tree_cursor_current_node(&c);
    visit(n, path.empty() ? none : path.back());
    if (ts_tree_cursor_goto_first_child(&c)) {
      path.push_back(n);
      continue;
    }
    for (;;) {
      if (ts_tree_cursor_goto_next_sibling(&c)) break;
      if (!ts_tree_cursor_goto_parent(&c)) {
        ts_tree_cursor_delete(&c);
        return;
      }
      path.pop_back();
    }
  }
}

// walk(tree.root(), content, file_path) of a parsed tree; the empty list
// when the parse or the walk passed a bound of the budget.
template <typename Walk>
auto walk_parsed(const SyntaxTree& tree, Walk walk, std::string_view content, std::string_view file_path)
    -> decltype(walk(tree.root(), content, file_path)) {
  if (!tree.parsed()) return {};
  auto out = walk(tree.root(), content, file_path);
  if (!tree.parsed()) return {};
  return out;
}

// Removes the run of `chars` (ASCII characters) at both ends.
std::string_view strip_ascii(std::string_view s, std::string_view chars);

}  // namespace quorvel::scanweave_ast::detail
