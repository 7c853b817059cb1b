// What one hook call learns of the file system, as one tree of directories:
// each component it looks up is a node under its parent, looked up once;
// each link keeps its target and, once walked, where it leads; a directory
// in which many names are looked up is read whole. A walk through the tree
// gives what resolution gives (non-strict, links followed, ".." after a
// link stepping out of where the link leads), so a call costs what the
// distinct components, links and names it meets cost, in any order and at
// any depth. The file system is taken not to change while the call runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/paths.h"

namespace quorvel::revertward {

class PathTree {
 public:
  // The bounds, which a test may set small to reach what a hostile tree
  // would: the bytes the tree holds (nodes, names, tables, link targets and
  // where links lead), the entries read from one directory, and the
  // distinct names looked up in a directory before it is read whole, and
  // what resolution may spend on the walks the tree leaves to it.
  //
  // What the walks left to resolution (past the budget, or through links
  // that loop) may spend on the system in one call, in the units of
  // paths::WalkAllowance: past it resolve_alone throws
  // paths::WorkExhausted and the call is let through unweighed. Once the
  // budget is full, a stranger's tree could otherwise make every key walk
  // thousands of levels of links again. It counts components, not time:
  // what it costs in time follows the machine's system calls (the system
  // walks a component in 40 to 130 ns on the machines measured, so this is
  // 2 to 7 s of look-ups 2,000 levels deep); of short ones (five
  // components) it allows about 1.6 million: an ordinary tree whose call
  // fills the budget (a directory of a million names) still has some
  // 300,000 keys resolved alone before it is reached.
  static constexpr std::size_t kAloneWork = std::size_t{48} << 20;
  struct Limits {
    std::size_t budget_bytes;
    std::size_t max_entries;
    std::size_t list_after;
    std::size_t alone_work = kAloneWork;
  };
  static constexpr std::size_t kBudgetBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 20;
  // A look-up costs about what reading a few entries does, so a directory
  // is read once the paths through it show they are many.
  static constexpr std::size_t kListAfter = 64;

  using Node = std::uint32_t;
  static constexpr Node kRoot = 0;

  // Where a walk ends: an existing directory (a node), and below it the
  // components the walk took as written since the first of them is absent,
  // no directory, or cannot be examined (nothing below it is looked up).
  // `tail` is empty or "a/b". A walk with a cap holds only the leading
  // components of the tail that keep the place's path within it; `over`
  // counts those after them, which it did not hold (the place then names
  // a path that only begins with its own).
  struct Place {
    Node dir = kRoot;
    std::string tail;
    std::size_t over = 0;
  };

  PathTree();
  explicit PathTree(const Limits& limits);
  ~PathTree();
  PathTree(const PathTree&) = delete;
  PathTree& operator=(const PathTree&) = delete;

  // The walk of `text` from `from` (an absolute text starts again at "/"),
  // into `out`: what resolution gives for the path of `from` joined with
  // `text`. False when the tree cannot tell: the links on the way loop, or
  // the tree is past its budget and the walk needs a name it has not
  // looked up; the caller then resolves the text itself, which answers
  // the same, so the answers never depend on the budget.
  //
  // With a `cap`, a component of the text taken as written is held only
  // while the path stays within `cap` bytes (the tail's first component
  // also while the path stays shorter than the system takes); the others
  // are counted in `out.over`, and a ".." takes back the last of them
  // first. A tail met whole (where a link leads, the place walked from) is
  // cut by the same rule, reading only what it keeps. So a key of 100 MiB
  // that runs below an absent name is never held a second time, a key
  // through a link that leads far below one costs the cap, and the ".."
  // still step back out exactly.
  bool walk(const Place& from, std::string_view text, Place& out, std::size_t cap = std::string::npos);
  // What stat of the place's path tells, as paths::resolve reports it.
  paths::Entry entry(const Place& place) const;
  // The path of a place, appended to `out`.
  void append_path(const Place& place, std::string& out) const;
  std::string path(const Place& place) const;
  std::size_t path_size(const Place& place) const;
  std::size_t path_size(Node n) const;
  Node parent(Node n) const;
  // The deepest directory of the tree that `path` (absolute, with no "."
  // or ".." and no repeated separator, as resolution gives it) passes
  // through or names, found without a look-up.
  Node deepest_directory(std::string_view path) const;
  // Marks `n` for a caller that visits each directory once (the search for
  // the data directory); false when it was marked already.
  bool mark(Node n);

  // `text` resolved as paths::resolve_text resolves it (a relative text
  // against the working directory), with what it names; throws as it does.
  // With `walked`, whether the tree walked it (false: resolution did).
  std::string resolve(std::string_view text, paths::Entry* entry = nullptr, bool* walked = nullptr);
  // `text` resolved by resolution alone, as resolve does where the tree
  // cannot walk it, within the call's allowance (Limits::alone_work):
  // throws paths::WorkExhausted past it, and as resolution throws.
  std::string resolve_alone(std::string_view text, paths::Entry* entry);
  // The working directory's node; throws when it cannot be told.
  const Place* working_directory();

  // How many links it has walked, directories it has read whole, names it
  // has looked up one by one, and walks it could not make (left to
  // resolution); and the bytes it holds.
  std::size_t expansions() const { return expansions_; }
  std::size_t directories_read() const { return read_; }
  std::size_t names_looked_up() const { return looked_up_; }
  std::size_t walks_refused() const { return refused_; }
  std::size_t held_bytes() const { return bytes_; }
  // What is left of the allowance of the walks left to resolution.
  std::size_t alone_work_left() const { return alone_.left; }

 private:
  struct NodeRec;
  struct LinkRec;
  struct Frame {
    std::uint32_t link;  // kNoLink: the walk's own text
    std::size_t at;      // where its walk goes on
  };
  static constexpr std::uint32_t kNoLink = ~std::uint32_t(0);
  static constexpr Node kNoNode = ~Node(0);

  std::string_view name_of(Node n) const;
  std::string_view link_target(std::uint32_t link) const;
  // The child `name` of the directory `dir`, looked up (or told by its
  // listing) and kept; kNoNode when it is absent as a listing tells, or
  // when the budget leaves no room (then `*full` is set).
  Node child(Node dir, std::string_view name, bool* full);
  std::uint32_t hash_of(Node dir, std::string_view name) const;
  Node find_child(Node dir, std::string_view name, std::uint32_t hash) const;
  Node add_child(Node dir, std::string_view name, std::uint32_t hash, unsigned char kind, unsigned char entry);
  bool room_for(std::size_t nodes, std::size_t name_bytes);
  void list(Node dir);
  void look_up(Node n);
  // A descriptor of the directory `dir`, kept for the next look-up in it
  // or below it; -1 when it cannot be opened.
  int anchor(Node dir);
  // Directories whose path is at least this long are looked in through a
  // descriptor rather than by their whole path.
  static constexpr std::uint32_t kAnchorDepth = 512;
  void write_path(Node n, std::string& out) const;
  // The walk ends unmade; `link` is the link whose target was under way.
  void give_up(std::uint32_t link);

  Limits limits_;
  paths::WalkAllowance alone_{limits_.alone_work};
  std::vector<NodeRec> nodes_;
  std::deque<LinkRec> links_;  // a deque: a walk reads a link's target while others are added
  std::string names_;  // every node's name, end to end
  std::vector<std::uint32_t> slots_;  // children by (parent, name): node + 1, 0 empty
  std::size_t used_ = 0;
  std::size_t bytes_ = 0;
  Place cwd_;
  int cwd_state_ = 0;  // 0: not asked yet, 1: walked, 2: not walked (resolution tells)
  std::vector<Frame> frames_;
  std::string scratch_;  // a path (or name) under look-up
  // The texts of a few directories written last, each at most kMemoText.
  static constexpr std::size_t kMemoText = 512;
  struct TextMemo {
    Node node = kNoNode;
    std::string text;
  };
  mutable std::array<TextMemo, 256> memo_;
  Node anchor_node_ = kNoNode;
  int anchor_fd_ = -1;
  std::size_t expansions_ = 0, read_ = 0, looked_up_ = 0, refused_ = 0;
};

}  // namespace quorvel::revertward
