// The project walk: one listing per directory (the shared listing), the
// skip lists, the build rule and the density cap, depth-first.
#include "quorvel/scanweave/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "quorvel/common/listing.h"
#include "quorvel/common/paths.h"
#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave/languages/languages.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

namespace {

using listing::Entry;

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

std::string join(const std::string& base, const std::string& name) {
  if (base == ".") return name;
  if (!base.empty() && base.back() == '/') return base + name;
  return base + "/" + name;
}

class Walker {
 public:
  Walker(const fs::path& root, const std::function<bool(std::vector<fs::path>&)>& found) : found_(found) {
    try {
      root_resolved_ = paths::resolve(root);
      checks_.root = root_resolved_;
    } catch (const std::exception&) {
      resolved_ok_ = false;
    }
    // A directory already entered is not listed again; it is marked before
    // its entries are read.
    checks_.admit = [this](const listing::DirId& id) { return entered_.insert(id).second; };
  }

  void walk(const std::string& base) {
    if (stopped_) return;
    std::vector<Entry> entries;
    listing::DirId self;
    if (!listing::list_dir(base, checks_, entries, self)) return;

    std::vector<const Entry*> subdirs;
    std::vector<const Entry*> scannable;
    for (const Entry& e : entries) {
      if (e.is_dir) {
        if (keep_dir(base, e)) subdirs.push_back(&e);
      } else if (should_scan(std::string_view(e.name))) {
        scannable.push_back(&e);
      }
    }
    if (scannable.size() <= DIR_DENSITY_CAP) {
      for (const Entry* e : scannable) {
        if (!e->is_regular) continue;
        std::string p = join(base, e->name);
        if (e->is_link && !target_within_root(p)) continue;
        batch_.emplace_back(std::move(p));
      }
      if (!batch_.empty()) {
        stopped_ = !found_(batch_);
        batch_.clear();
      }
      for (const Entry* d : subdirs) walk(join(base, d->name));
    }
  }

 private:
  // The directory filter for subdirectory `d` of `base`.
  bool keep_dir(const std::string& base, const Entry& d) {
    if (in_table(SKIP_DIRS, d.name)) return false;
    const std::string p = join(base, d.name);
    if (in_table(CONDITIONAL_SKIP, d.name) && looks_like_build_output(p)) return false;
    if (d.is_link) {
      // Already entered (through this link's target or another route): the
      // directory's files were listed then, and walking it again could
      // only repeat them, endlessly through a link back to an ancestor.
      if (entered_.count(listing::DirId{d.dev, d.ino})) return false;
      if (!target_within_root(p)) return false;
    }
    return true;
  }

  // The build rule: a subdirectory named by a build marker. The status of
  // every entry is part of the test, so an error while listing or testing
  // any entry (a link loop, a target that cannot be examined) abandons the
  // rule and the directory is kept; a broken link is simply no directory.
  static bool looks_like_build_output(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    for (;;) {
      errno = 0;
      dirent* e = readdir(d);
      if (!e) {
        if (errno != 0) found = false;  // a listing that fails part-way
        break;
      }
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        struct stat st;
        std::string p = join(dir, e->d_name);
        if (stat(p.c_str(), &st) == 0) {
          is_dir = S_ISDIR(st.st_mode);
        } else if (errno != ENOENT && errno != ENOTDIR) {
          found = false;  // abandon the rule
          break;
        }
      }
      if (is_dir && in_table(kBuildMarkers, std::string_view(e->d_name))) found = true;
    }
    closedir(d);
    return found;
  }

  bool target_within_root(const std::string& p) const {
    if (!resolved_ok_) return false;
    try {
      return paths::is_within(paths::resolve(p), root_resolved_);
    } catch (const std::exception&) {
      return false;
    }
  }

  fs::path root_resolved_;
  bool resolved_ok_ = true;
  // Every directory entered so far. Each real directory is entered at most
  // once per walk: through links, a tree of n directories could otherwise
  // be walked once per route, and a web of two links per level doubles the
  // routes with every level (18 levels took minutes and gigabytes). A file
  // reached again would give an id the scan has already produced and
  // drops, so entering each directory once yields the same files and ids,
  // and the walk is bounded by the size of the tree.
  listing::DirSet entered_;
  listing::Checks checks_;
  const std::function<bool(std::vector<fs::path>&)>& found_;
  std::vector<fs::path> batch_;  // the files of the directory in hand
  bool stopped_ = false;
};

}  // namespace

void walk_files(const fs::path& root, const std::function<bool(std::vector<fs::path>&)>& found) {
  Walker w(root, found);
  w.walk(paths::normalise_keep_dotdot(root.native()));
}

std::vector<fs::path> walk_files(const fs::path& root) {
  std::vector<fs::path> out;
  walk_files(root, [&out](std::vector<fs::path>& files) {
    for (fs::path& f : files) out.push_back(std::move(f));
    return true;
  });
  return out;
}

bool should_scan(std::string_view path_text) {
  for (std::string_view marker : kVenvMarkers)
    if (path_text.find(marker) != std::string_view::npos) return false;
  return is_scannable_ext(file_ext(path_text));
}

bool should_scan(const fs::path& path) { return should_scan(std::string_view(path.generic_string())); }

}  // namespace quorvel::scanweave
