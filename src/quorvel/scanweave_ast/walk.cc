// The syntax-tree builder's walk: an explicit stack of directories (depth
// needs no machine stack), one buffered listing per directory so that a
// listing failing part-way contributes nothing, entry kinds from the listing
// where the file system gives them, and a status query only for links and
// unknown kinds.
#include "quorvel/scanweave_ast/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "quorvel/common/paths.h"
#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave_ast/walk_internal.h"

namespace quorvel::scanweave_ast {

namespace fs = std::filesystem;

namespace {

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

struct Entry {
  std::string name;
  bool is_dir = false;      // after following links
  bool is_regular = false;  // after following links
  bool is_link = false;
};

std::function<void(const std::string&)>& before_listing() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Lists `dir` in the file system's order into `out`. False when it cannot be
// opened, the listing fails part-way, or the directory opened does not lie
// within `root`: it was kept as a real directory (or a link that led
// inside) when its parent was listed, but opening it again by path follows
// whatever stands there now, and a directory swapped for a link out of the
// root must not be walked. `self` receives its identity.
bool list_dir(const std::string& dir, const std::string& root, std::vector<Entry>& out, struct stat& self) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  if (::fstat(::dirfd(d), &self) != 0 || !paths::opened_within(::dirfd(d), root)) {
    ::closedir(d);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      ok = errno == 0;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.name = std::string(name);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat ls;
      const std::string p = join(dir, name);
      if (::lstat(p.c_str(), &ls) == 0) {
        if (S_ISLNK(ls.st_mode)) type = DT_LNK;
        else if (S_ISDIR(ls.st_mode)) type = DT_DIR;
        else if (S_ISREG(ls.st_mode)) type = DT_REG;
        else type = DT_FIFO;  // a special file: never accepted
      }
    }
    if (type == DT_DIR) {
      entry.is_dir = true;
    } else if (type == DT_REG) {
      entry.is_regular = true;
    } else if (type == DT_LNK) {
      entry.is_link = true;
      struct stat ts;
      const std::string p = join(dir, name);
      if (::stat(p.c_str(), &ts) == 0) {  // a broken link stays a plain entry
        entry.is_dir = S_ISDIR(ts.st_mode);
        entry.is_regular = S_ISREG(ts.st_mode);
      }
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  return ok;
}

struct Pending {
  std::string path;      // as walked
  std::string resolved;  // every link resolved
};

class Walker {
 public:
  explicit Walker(const fs::path& root) : root_resolved_(paths::resolve(root).native()) {}

  std::vector<WalkedFile> run(const std::string& root_text) {
    std::vector<Pending> stack;
    stack.push_back({root_text, root_resolved_});
    std::vector<Entry> entries;
    std::vector<Pending> kept;
    while (!stack.empty()) {
      Pending dir = std::move(stack.back());
      stack.pop_back();
      entries.clear();
      struct stat self;
      if (const auto& hook = before_listing()) hook(dir.path);
      if (!list_dir(dir.path, root_resolved_, entries, self)) continue;
      // A directory already entered (through a link, or a link back into
      // the current way down) is not walked again: the walk stays bounded
      // whatever links the tree holds, and no file is listed twice.
      if (!entered_.emplace(self.st_dev, self.st_ino).second) continue;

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
  std::set<std::pair<dev_t, ino_t>> entered_;
  std::vector<WalkedFile> result_;
};

}  // namespace

void set_before_listing_hook_for_testing(std::function<void(const std::string&)> hook) {
  before_listing() = std::move(hook);
}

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
  return in_table(SCANNABLE_SUFFIXES, lower);
}

}  // namespace quorvel::scanweave_ast
