// The paths of an action log's keys as the filter and the ranking compare
// them, and the directory targets a path lies within: shared by the two.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/path_tree.h"

namespace quorvel::revertward {

namespace target_index {

// Directories looked up by the paths inside them: a path is matched against
// all of them by walking its own components down a tree of the
// directories' components, one look-up a component, never by a comparison
// with each directory (nor by a look-up of each of its leading parts
// whole, which nested directories would make cost its length squared).
class DirectorySet {
 public:
  // The number of `dir`, added unless it is there already under the same
  // components.
  std::size_t add(std::string_view dir) {
    std::size_t node = start(dir);
    for_each_component(dir, [&](std::string_view name) {
      const auto it = children_.find(Child{node, name});
      if (it != children_.end()) {
        node = it->second;
        return true;
      }
      names_.emplace_back(name);
      nodes_.push_back({});
      children_.emplace(Child{node, names_.back()}, nodes_.size() - 1);
      node = nodes_.size() - 1;
      return true;
    });
    memo_.valid = false;
    if (nodes_[node].dir == kNone) nodes_[node].dir = count_++;
    return nodes_[node].dir;
  }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // Calls `f` with the number of each directory that `p` lies within, as
  // paths::is_within judges it, the outermost first.
  template <class F>
  void for_each_holding(std::string_view p, F&& f) const {
    if (count_ == 0) return;
    // "/" holds every absolute path and "" every relative one (the roots
    // of the tree; the directories of a call are resolved, so absolute);
    // the components of a path then match those of the directories above
    // it, each run of separators one.
    // Keys come many to a directory: the walk of the last one's directory
    // is kept, and a key in the same one walks only its own last name.
    const std::size_t cut = p.rfind('/');
    const std::string_view head = cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
    if (!memo_.valid || head != memo_.head) {
      memo_.valid = true;
      memo_.head.assign(head);
      memo_.holding.clear();
      std::size_t node = start(p);
      if (nodes_[node].dir != kNone) memo_.holding.push_back(nodes_[node].dir);
      for_each_component(head, [&](std::string_view name) {
        const auto it = children_.find(Child{node, name});
        node = it == children_.end() ? kNone : it->second;
        if (node != kNone && nodes_[node].dir != kNone) memo_.holding.push_back(nodes_[node].dir);
        return node != kNone;
      });
      memo_.node = node;
    }
    for (const std::size_t d : memo_.holding) f(d);
    const std::string_view name = p.substr(head.size());
    if (memo_.node == kNone || name.empty()) return;
    if (const auto it = children_.find(Child{memo_.node, name}); it != children_.end() && nodes_[it->second].dir != kNone) {
      f(nodes_[it->second].dir);
    }
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t(0);
  static bool absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }
  // Node 0 is "", node 1 "/".
  std::size_t start(std::string_view p) const { return absolute(p) ? 1 : 0; }
  template <class Each>
  static void for_each_component(std::string_view p, Each&& each) {
    std::size_t i = 0;
    while (i < p.size()) {
      std::size_t j = p.find('/', i);
      if (j == std::string_view::npos) j = p.size();
      if (j > i && !each(p.substr(i, j - i))) return;
      i = j + 1;
    }
  }
  struct Node {
    std::size_t dir = kNone;  // the directory's number, when one ends here
  };
  struct Child {
    std::size_t parent;
    std::string_view name;
    bool operator==(const Child& o) const { return parent == o.parent && name == o.name; }
  };
  struct ChildHash {
    std::size_t operator()(const Child& c) const {
      return std::hash<std::string_view>()(c.name) ^ (c.parent * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::vector<Node> nodes_ = std::vector<Node>(2);  // the roots "" and "/"
  std::deque<std::string> names_;  // stable, as the keys view them
  std::unordered_map<Child, std::size_t, ChildHash> children_;
  std::size_t count_ = 0;
  // The last path's leading part up to its last separator: the
  // directories holding it, and its place in the tree (kNone past it).
  struct Memo {
    bool valid = false;
    std::string head;
    std::vector<std::size_t> holding;
    std::size_t node = 0;
  };
  mutable Memo memo_;
};

// How log keys are resolved, for the filter and the ranking alike. A key
// names a target when the key, joined to the project root and resolved,
// equals a file target or lies inside a directory target. The project root
// is walked once through the call's tree, and a relative key walks on from
// where it stands: resolution of the two joined reaches the key's first
// component with the root's links all behind it. The walk takes each
// component from the tree (each name looked up once per call, a directory
// of many names read whole once, each link walked once), so a log of a
// million names costs one look-up per distinct name on the way and one
// walk per link, however many times the names recur and however each
// spells its way; the spellings that differ only by "./", "//", "a/../" or
// a link meet in one path. A key the tree cannot walk (a loop, a NUL, the
// tree past its budget) is resolved as the selection resolves it. Either
// way the filter compares exactly the path the selection would compare.
// The same path tells later spellings apart: since the first key of a
// path decides, a key whose path an earlier record took gets no record of
// its own (TargetFilter::first_spelling), so a million spellings keep one.
class KeyPaths {
 public:
  // `tree`: what the call has learned of the file system (its targets'
  // walks), shared with the keys.
  KeyPaths(std::string root, std::shared_ptr<PathTree> tree);

  // The key as resolution gives it, valid until the next call.
  std::string_view path(std::string_view key);
  std::size_t resolved() const { return resolved_; }
  const PathTree& tree() const { return *tree_; }
  // Paths longer than `cap` need not be known whole: past it, path() gives
  // their leading components that fit, and longer() tells so. A key of
  // any length then costs no more memory than `cap`.
  void set_cap(std::size_t cap) { cap_ = cap; }
  bool longer() const { return longer_; }

 private:
  // The root's place, once: every relative key's walk begins there. Null
  // when the tree cannot walk it: each key is then resolved joined to it,
  // as the selection does.
  const PathTree::Place* root_place();
  // What resolution itself gives for the key.
  std::string_view resolve_alone(std::string_view key);
  std::string root_;
  std::shared_ptr<PathTree> tree_;
  int root_state_ = 0;  // 0: not walked yet; 1: walked; 2: left to resolution
  PathTree::Place root_place_;
  PathTree::Place place_;  // room for the key under way
  std::string path_;
  std::string named_;  // room for a key's file name, when not the key itself
  std::size_t resolved_ = 0;
  std::size_t cap_ = std::string::npos;
  bool longer_ = false;
};

}  // namespace target_index

}  // namespace quorvel::revertward
