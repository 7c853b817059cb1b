// The directories on the way of many paths, each examined once: a path
// that meets no symbolic link on its way resolves to its own text, and what
// is known of its directories tells that for a million paths with no
// look-up of their own. A directory is listed only once enough distinct
// names have been looked up in it one by one (the hook runs on every tool
// call, and a project may sit in a directory of a million entries that
// only one name of each path passes through), and only where its listing
// holds every name a look-up finds, spelt as found.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/paths.h"

namespace quorvel::revertward {

class ListedTree {
 public:
  // The bounds below, which a test may set small to reach what a
  // directory of a million entries would.
  struct Limits {
    std::size_t budget_bytes;
    std::size_t max_entries;
    std::size_t list_after;
  };
  ListedTree();
  // With `links`, a link met on the way is expanded through it (each link
  // once for every path of the run, however many pass it) and the walk
  // goes on from where the link leads, so paths through a link cost what
  // paths without one do; the answers are then resolution's for every
  // path whose links do not loop.
  explicit ListedTree(paths::ResolveCache* links);
  explicit ListedTree(const Limits& limits, paths::ResolveCache* links = nullptr);
  ~ListedTree();
  ListedTree(const ListedTree&) = delete;
  ListedTree& operator=(const ListedTree&) = delete;

  // `absolute` (starting with "/") as resolution gives it when it meets no
  // link (or, with `links`, its links expanded): "." and empty components dropped, ".." stepping back, the rest
  // appended. nullopt when a component on the way may be a link (or the
  // listing cannot tell): the caller must then resolve the path itself.
  // Looks each name up once per tree (the file system is taken not to
  // change meanwhile), and reads a directory whole, once, after
  // kListAfter distinct names in it; a name that cannot be looked up, or
  // one past the tree's budget, answers nullopt for the paths through it,
  // whether or not its directory was read whole (a name longer than the
  // directory's file system allows is never taken as absent).
  std::optional<std::string> plain_path(std::string_view absolute);
  // The same, the text kept in the tree until the next call (a hot loop's
  // way, with no allocation per path); with `directory`, also whether the
  // path is an existing directory (else it is absent or another kind of
  // file, or lies below one).
  std::optional<std::string_view> plain_view(std::string_view absolute, bool* directory = nullptr);
  // The same for `base` joined with `rest` ("/" between them), without
  // joining them first.
  std::optional<std::string_view> plain_view(std::string_view base, std::string_view rest, bool* directory = nullptr);
  // The same for a caller that needs only the path, and only as far as
  // `cap` bytes: a name that cannot be looked up (not searchable, too long)
  // is taken as written, as resolution takes it, and below an absent name
  // only the components that keep the text within `cap` are kept. With
  // `*longer` set, the path is longer than `cap` and the text is its
  // leading components (so no path of at most `cap` bytes equals it, and
  // those that hold it are those that hold the text). Extra memory stays
  // within `cap` whatever the length of `rest`.
  std::optional<std::string_view> walked_view(std::string_view base, std::string_view rest, std::size_t cap,
                                              bool* longer);

  // How many directories it has read whole, and how many names it has
  // looked up one at a time.
  std::size_t directories_read() const { return read_; }
  std::size_t names_looked_up() const { return looked_up_; }

  // Most bytes the listings keep (the names of subdirectories and links,
  // and of the names looked up one by one).
  static constexpr std::size_t kBudgetBytes = std::size_t{16} << 20;
  // A smaller budget, for tests that reach it.
  void set_budget_bytes_for_testing(std::size_t bytes) { limits_.budget_bytes = bytes; }
  // Most entries read from one directory.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 20;
  // Distinct names looked up in a directory before it is read whole: a
  // look-up costs about what reading a few entries does, so a directory is
  // read once the paths through it show they are many.
  static constexpr std::size_t kListAfter = 64;

 private:
  struct Dir;
  // Known: the walk stands past the name; Link: the name is a link;
  // Failed: its look-up failed (not searchable, too long); Untold: the
  // tree will not look it up (past its budget).
  enum class Found : unsigned char { Known, Link, Failed, Untold };
  std::optional<std::string_view> view(std::string_view base, std::string_view rest, bool need_kind,
                                       std::size_t cap, bool* directory, bool* longer);
  void list(Dir& dir, const std::string& path);
  // Looks up the last component of `path` (from `name_at`) in `dir`, the
  // directory the rest of `path` names, and steps the walk into it when it
  // is a directory.
  Found find(Dir& dir, const std::string& path, std::size_t name_at);
  // One text's components walked on from where the walk stands; false
  // when one may be a link (and `follow` is false or the link cannot be
  // followed).
  bool walk(std::string_view text, bool follow);
  // The walk of the link the walk stands on, through `links_`, taken up
  // again where the link leads; false when it cannot be.
  bool follow_link();
  Limits limits_;
  paths::ResolveCache* links_ = nullptr;
  std::unique_ptr<Dir> root_;
  std::size_t bytes_ = 0;
  std::size_t read_ = 0;
  std::size_t looked_up_ = 0;
  std::vector<Dir*> stack_;  // the directories of the walk under way
  std::size_t depth_ = 0;    // components in out_
  std::size_t over_ = 0;     // components past cap_, not in out_
  std::string out_;          // the text of the walk under way
  bool need_kind_ = true;
  std::size_t cap_ = std::string::npos;
  // The walk of the last base, taken up again for the next path on it.
  std::string base_text_, base_out_;
  std::vector<Dir*> base_stack_;
  std::size_t base_depth_ = 0, base_over_ = 0;
  bool base_need_kind_ = true;
  std::size_t base_cap_ = std::string::npos;
  bool base_ok_ = false;
  // The walk from the last link followed: where the walk stood on it, and
  // where following it led.
  struct LastLink {
    bool ok = false;
    std::string from;
    std::size_t cap = 0;
    bool need_kind = true;
    std::string out;
    std::vector<Dir*> stack;
    std::size_t depth = 0, over = 0;
  };
  LastLink link_;
};

}  // namespace quorvel::revertward
