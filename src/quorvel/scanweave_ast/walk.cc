// The syntax-tree builder's walk: an explicit stack of directories (depth
// needs no machine stack) and one buffered listing per directory (the
// shared listing), so that a listing failing part-way contributes nothing.
#include "quorvel/scanweave_ast/walk.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "quorvel/common/listing.h"
#include "quorvel/common/paths.h"
#include "quorvel/scanweave/graph.h"

namespace quorvel::scanweave_ast {

namespace fs = std::filesystem;

namespace {

using listing::Entry;

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

std::string join(const std::string& base, std::string_view name) {
  std::string out = base;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

struct Pending {
  std::string path;      // as walked
  std::string resolved;  // every link resolved
};

class Walker {
 public:
  explicit Walker(const fs::path& root) : root_resolved_(paths::resolve(root).native()) {
    checks_.root = root_resolved_;
  }

  std::vector<WalkedFile> run(const std::string& root_text) {
    std::vector<Pending> stack;
    stack.push_back({root_text, root_resolved_});
    std::vector<Entry> entries;
    std::vector<Pending> kept;
    while (!stack.empty()) {
      Pending dir = std::move(stack.back());
      stack.pop_back();
      entries.clear();
      listing::DirId self;
      if (!listing::list_dir(dir.path, checks_, entries, self)) continue;
      // A directory already entered (through a link, or a link back into
      // the current way down) is not walked again: the walk stays bounded
      // whatever links the tree holds, and no file is listed twice. It is
      // marked only once its listing succeeded.
      if (!entered_.insert(self).second) continue;

      kept.clear();
      for (const Entry& e : entries) {
        if (e.is_dir) {
          if (auto sub = keep_dir(dir, e)) kept.push_back(std::move(*sub));
          continue;
        }
        std::string p = join(dir.path, e.name);
        if (!should_scan(p) || !e.is_regular) continue;
        std::string resolved;
        if (e.is_link) {
          // A link planted in the tree must not pull a file from outside it
          // (say, a credentials file) into the graph.
          if (!resolve_within_root(p, resolved)) continue;
        } else {
          resolved = join(dir.resolved, e.name);
        }
        result_.push_back({fs::path(std::move(p)), fs::path(std::move(resolved))});
      }
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) stack.push_back(std::move(*it));
    }
    return std::move(result_);
  }

 private:
  // The directory filter: the subdirectory to walk, or nothing.
  std::optional<Pending> keep_dir(const Pending& base, const Entry& d) {
    if (in_table(SKIP_DIRS, d.name)) return std::nullopt;
    Pending sub{join(base.path, d.name), {}};
    if (d.is_link) {
      if (!resolve_within_root(sub.path, sub.resolved)) return std::nullopt;
    } else {
      sub.resolved = join(base.resolved, d.name);
    }
    return sub;
  }

  // Resolves `p` into `out`; true when it lies within the resolved root,
  // compared by whole components. Any error (a link loop) counts as outside.
  bool resolve_within_root(const std::string& p, std::string& out) const {
    try {
      fs::path r = paths::resolve(p);
      if (!paths::is_within(r, root_resolved_)) return false;
      out = std::move(r).native();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  std::string root_resolved_;
  listing::Checks checks_;  // the opened directory must lie within the root
  listing::DirSet entered_;
  std::vector<WalkedFile> result_;
};

}  // namespace

std::vector<WalkedFile> walk_tree(const fs::path& root) {
  Walker w(root);
  const std::string& text = root.native();
  return w.run(text.empty() ? std::string(".") : text);
}

std::vector<fs::path> walk_files(const fs::path& root) {
  std::vector<fs::path> out;
  for (WalkedFile& f : walk_tree(root)) out.push_back(std::move(f.path));
  return out;
}

bool should_scan(std::string_view path_text) {
  if (path_text.find("/venv/") != std::string_view::npos) return false;
  if (path_text.find("/.venv/") != std::string_view::npos) return false;
  const std::string_view suffix = scanweave::path_suffix(path_text);
  // No non-ASCII character lower-cases to a letter of these suffixes, so a
  // suffix that is not ASCII never matches and needs no case mapping.
  std::string lower;
  for (char c : suffix) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return in_table(kScannableSuffixes, lower);
}

}  // namespace quorvel::scanweave_ast
