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

// A log key's comparable path: joined to the project root and resolved, or
// the key alone, formed, when resolution fails.
inline std::string resolve_key(const std::string& root, std::string_view key, paths::ResolveCache& cache) {
  std::string formed = form_path(key);
  try {
    return paths::resolve_text(join_path(root, formed), &cache, nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return formed;
  }
}

// How log keys are resolved, for the filter and the ranking alike, and why
// most need no look-up of their own. A key names a target when the key,
// joined to the project root and resolved, equals a file target or lies
// inside a directory target. Resolution walks the joined text one
// component at a time: a component that is no link is appended as it is
// (an absent one, and everything after it, as written), and ".." drops the
// last component of the path so far. So a key whose walk meets no link
// resolves to its own joined text, made absolute, with "." and repeated
// separators dropped and each ".." stepping back, and it cannot fail to
// resolve; the spellings that differ only in that way (absolute or
// relative, "./", "//", "a/../") meet in that text. Only a link can make a
// key reach a target under another name, and a link can only be met where
// the walk stands in an existing directory: what is known of the
// directories on the way (ListedTree: each name looked up once, a
// directory of many names read whole once) tells whether the next
// component is one. A link met there is expanded through the call's
// resolve cache, once for every key and target of the call, and the walk
// goes on from where it leads, as resolution's own walk does (the link's
// whole expansion before the next component). The project root is
// resolved once, and a relative key walks on from it: resolution of the
// two joined reaches the key's first component with the root's links all
// behind it. A key whose way loops, or that a directory cannot tell, or
// that holds a NUL, is resolved as the selection resolves it. Either way
// the filter compares exactly the path the selection would compare, so a
// key it refuses is one the selection would never take, and a log of a
// million names costs one look-up per distinct name on the way (at most 64
// a directory before it is read whole) and one expansion per link, however
// many times the names recur and however each spells its way. The same
// path tells later spellings apart: since the first key of a path decides,
// a key whose path an earlier record took gets no record of its own
// (TargetFilter::first_spelling), so a million spellings keep one.
class KeyPaths {
 public:
  // `known`: what the call has learned of the file system (its targets'
  // walks), shared with the keys.
  KeyPaths(std::string root, std::shared_ptr<KnownPaths> known)
      : root_(std::move(root)), known_(known ? std::move(known) : std::make_shared<KnownPaths>()) {}

  // The key as resolution gives it, valid until the next call.
  std::string_view path(std::string_view key) {
    const bool relative = key.empty() || key.front() != '/';
    const std::string* real = relative ? real_root() : nullptr;
    if (key.find('\0') == std::string_view::npos && (real != nullptr || !relative)) {
      // The key walked on from the root, as the walk of the two joined
      // reads it once the root's own links are behind it: "." and repeated
      // separators are skipped there, as forming the text would drop them.
      const std::string_view base = relative ? std::string_view(*real) : std::string_view();
      longer_ = false;
      if (const std::optional<std::string_view> plain = known_->listed.walked_view(base, key, cap_, &longer_)) {
        return *plain;
      }
    }
    longer_ = false;
    ++resolved_;
    if (real == nullptr || key.find('\0') != std::string_view::npos) {
      resolved_key_ = resolve_key(root_, key, known_->cache);
      return resolved_key_;
    }
    try {
      resolved_key_ = paths::resolve_below(*real, key, &known_->cache);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      resolved_key_ = form_path(key);
    }
    return resolved_key_;
  }
  std::size_t resolved() const { return resolved_; }
  const KnownPaths& known() const { return *known_; }
  // Paths longer than `cap` need not be known whole: past it, path() gives
  // their leading components that fit, and longer() tells so. A key of
  // any length then costs no more memory than `cap`.
  void set_cap(std::size_t cap) { cap_ = cap; }
  bool longer() const { return longer_; }

 private:
  // The root resolved, once: every relative key's walk begins with it.
  // Null when its resolution fails (a loop), and then each key is resolved
  // joined to it, as the selection does.
  const std::string* real_root() {
    if (!root_tried_) {
      root_tried_ = true;
      try {
        real_root_ = paths::resolve_text(root_, &known_->cache, nullptr);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        real_root_.reset();
      }
    }
    return real_root_ ? &*real_root_ : nullptr;
  }
  std::string root_;
  std::shared_ptr<KnownPaths> known_;
  bool root_tried_ = false;
  std::optional<std::string> real_root_;
  std::string resolved_key_;  // room for the key under way
  std::size_t resolved_ = 0;
  std::size_t cap_ = std::string::npos;
  bool longer_ = false;
};

}  // namespace target_index

}  // namespace quorvel::revertward
