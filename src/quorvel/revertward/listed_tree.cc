// What is known of the directories walked, kept as a tree: each node holds
// the names in its directory that are subdirectories, links, or of a kind
// the listing did not tell, and, until it is read whole, every name looked
// up in it; a name that is absent or a plain file needs no record once the
// directory is read whole, since a walk appends it as written either way.
#include "quorvel/revertward/listed_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quorvel::revertward {

namespace listed_tree {

// Link: a symbolic link; Unknown: a kind the listing did not tell (looked
// up when a walk needs it); Plain: absent or no directory (kept only for
// names looked up one by one).
enum class Kind : unsigned char { Directory, Link, Unknown, Plain };

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The longest name that a listing of the directory `fd` can tell absent
// (a longer one is not absent: its look-up fails), or nullopt when a
// listing there cannot tell absence at all. It can only where it holds
// every name a look-up finds, spelt as the look-up takes it: not in /proc
// (a process's threads are found, not listed), nor under an automounter
// (names appear as they are looked up), nor in a directory that folds case
// (a look-up of "SRC" finds "src"). So only the file systems known to list
// exactly are read whole, and of those only directories that keep case.
std::optional<std::uint32_t> listing_limit(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0 || info.f_namelen <= 0) return std::nullopt;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) return std::nullopt;
      break;
    }
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC: break;
    default: return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::min<long>(info.f_namelen, UINT32_MAX));
}

}  // namespace listed_tree

struct ListedTree::Dir {
  // Listed: read whole, so a name it does not hold is absent or a plain
  // file. Unlisted: names are looked up one by one (for good, once a
  // listing has failed or was cut short).
  enum class State : unsigned char { Unlisted, Listed, Unlistable };
  struct Entry {
    listed_tree::Kind kind;
    std::unique_ptr<Dir> dir;  // made when the walk first enters it
  };
  State state = State::Unlisted;
  // Listed: the longest name its file system allows. A longer name is no
  // entry, yet not absent either: its look-up fails ("name too long").
  std::uint32_t name_max = 0;
  std::unordered_map<std::string, Entry, listed_tree::NameHash, std::equal_to<>> entries;
};

ListedTree::ListedTree() : ListedTree(Limits{kBudgetBytes, kMaxEntries, kListAfter}) {}
ListedTree::ListedTree(paths::ResolveCache* links) : ListedTree(Limits{kBudgetBytes, kMaxEntries, kListAfter}, links) {}
ListedTree::ListedTree(const Limits& limits, paths::ResolveCache* links)
    : limits_(limits), links_(links), root_(std::make_unique<Dir>()) {}
ListedTree::~ListedTree() = default;

void ListedTree::list(Dir& dir, const std::string& path) {
  dir.state = Dir::State::Unlistable;
  // A directory that can be read but not searched shows its entries, yet
  // the look-ups of resolution fail inside it: those paths are left to
  // look-ups, which fail there too.
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return;
  DIR* const d = ::opendir(path.c_str());
  if (d == nullptr) return;
  const std::optional<std::uint32_t> name_max = listed_tree::listing_limit(::dirfd(d));
  if (!name_max) {  // the names are left to look-ups
    ::closedir(d);
    return;
  }
  dir.name_max = *name_max;
  ++read_;
  std::size_t read = 0;
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* const e = ::readdir(d);
    if (e == nullptr) {
      // A read that failed is no end: the names it missed are not absent.
      if (errno != 0) whole = false;
      break;
    }
    if (++read > limits_.max_entries || bytes_ > limits_.budget_bytes) {
      whole = false;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    listed_tree::Kind kind;
    switch (e->d_type) {
      case DT_DIR: kind = listed_tree::Kind::Directory; break;
      case DT_LNK: kind = listed_tree::Kind::Link; break;
      case DT_UNKNOWN: kind = listed_tree::Kind::Unknown; break;
      default: continue;  // a plain file, a FIFO, a device: walked as written
    }
    // Names already looked up keep their record (and the directory node a
    // walk may stand in); what the listing adds is the same fact.
    if (dir.entries.try_emplace(std::string(name), Dir::Entry{kind, nullptr}).second) {
      bytes_ += sizeof(Dir::Entry) + 2 * sizeof(void*) + name.size() + 1;
    }
  }
  ::closedir(d);
  // Cut short, the entries read are still facts, but a name missing from
  // them is not known to be absent: the directory stays with look-ups.
  if (whole) dir.state = Dir::State::Listed;
}

ListedTree::Found ListedTree::find(Dir& dir, const std::string& path, std::size_t name_at) {
  const std::string_view name = std::string_view(path).substr(name_at);
  if (dir.state == Dir::State::Unlisted && dir.entries.size() >= limits_.list_after) {
    list(dir, name_at == 1 ? std::string("/") : path.substr(0, name_at - 1));
  }
  auto it = dir.entries.find(name);
  if (it == dir.entries.end() || it->second.kind == listed_tree::Kind::Unknown) {
    // Absent or a plain file, as a look-up would say; a name too long for
    // the file system is left to the look-up, which fails.
    if (it == dir.entries.end() && dir.state == Dir::State::Listed && name.size() <= dir.name_max) {
      return Found::Known;
    }
    if (bytes_ > limits_.budget_bytes) return Found::Untold;
    ++looked_up_;
    struct stat st;
    listed_tree::Kind kind = listed_tree::Kind::Plain;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) kind = listed_tree::Kind::Directory;
      if (S_ISLNK(st.st_mode)) kind = listed_tree::Kind::Link;
    } else if (errno != ENOENT) {
      return Found::Failed;  // not searchable, a name too long
    }
    if (it != dir.entries.end()) {
      it->second.kind = kind;
    } else {
      bytes_ += sizeof(Dir::Entry) + 2 * sizeof(void*) + name.size() + 1;
      it = dir.entries.emplace(std::string(name), Dir::Entry{kind, nullptr}).first;
    }
  }
  switch (it->second.kind) {
    case listed_tree::Kind::Plain: return Found::Known;
    case listed_tree::Kind::Link: return Found::Link;
    case listed_tree::Kind::Unknown: return Found::Untold;
    case listed_tree::Kind::Directory: break;
  }
  if (!it->second.dir) it->second.dir = std::make_unique<Dir>();
  stack_.push_back(it->second.dir.get());
  return Found::Known;
}

std::optional<std::string> ListedTree::plain_path(std::string_view absolute) {
  const std::optional<std::string_view> view = plain_view(absolute);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::optional<std::string_view> ListedTree::plain_view(std::string_view absolute, bool* directory) {
  return plain_view(absolute, {}, directory);
}

std::optional<std::string_view> ListedTree::plain_view(std::string_view base, std::string_view rest,
                                                       bool* directory) {
  return view(base, rest, true, std::string::npos, directory, nullptr);
}

std::optional<std::string_view> ListedTree::walked_view(std::string_view base, std::string_view rest,
                                                        std::size_t cap, bool* longer) {
  return view(base, rest, false, cap, nullptr, longer);
}

std::optional<std::string_view> ListedTree::view(std::string_view base, std::string_view rest, bool need_kind,
                                                 std::size_t cap, bool* directory, bool* longer) {
  need_kind_ = need_kind;
  cap_ = cap;
  // Many paths share one base (the project root): its walk is kept.
  if (base.empty() || base != base_text_ || need_kind != base_need_kind_ || cap != base_cap_) {
    out_.clear();
    stack_.assign(1, root_.get());
    depth_ = 0;
    over_ = 0;
    base_ok_ = walk(base, links_ != nullptr);
    base_text_.assign(base);
    base_need_kind_ = need_kind;
    base_cap_ = cap;
    base_out_ = out_;
    base_stack_ = stack_;
    base_depth_ = depth_;
    base_over_ = over_;
  } else {
    out_ = base_out_;
    stack_ = base_stack_;
    depth_ = base_depth_;
    over_ = base_over_;
  }
  if (!base_ok_ || !walk(rest, links_ != nullptr)) return std::nullopt;
  if (out_.empty()) out_ = "/";
  // Every directory on the stack was listed as one by its parent.
  if (directory != nullptr) *directory = stack_.size() == depth_ + 1;
  if (longer != nullptr) *longer = over_ != 0;
  return std::string_view(out_);
}

bool ListedTree::follow_link() {
  // The link is the last component of the walk so far, its directory the
  // rest (with no link on its way); where the link leads has none on its
  // existing part either, so the listings walk it without following.
  // Paths through one link meet it one after the other: the walk from the
  // last link followed is kept, for the same link under the same rules.
  if (link_.ok && out_ == link_.from && cap_ == link_.cap && need_kind_ == link_.need_kind) {
    out_ = link_.out;
    stack_ = link_.stack;
    depth_ = link_.depth;
    over_ = link_.over;
    return true;
  }
  link_.ok = false;
  link_.from = out_;
  const std::size_t cut = out_.rfind('/');
  std::string real;
  try {
    real = paths::resolve_below(cut == 0 ? std::string("/") : out_.substr(0, cut),
                                std::string_view(out_).substr(cut + 1), links_);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;  // a loop: resolution itself says what the path is
  }
  out_.clear();
  stack_.assign(1, root_.get());
  depth_ = 0;
  if (!walk(real, false)) return false;
  link_ = {true, std::move(link_.from), cap_, need_kind_, out_, stack_, depth_, over_};
  return true;
}

bool ListedTree::walk(std::string_view text, bool follow) {
  // The walk of resolution, taken from what is known of the directories:
  // at each component the path so far is an existing directory with no
  // link on its way (then its listing or a look-up tells what the component
  // is) or lies below a component that is absent or no directory (then
  // every component after it is appended as written, as the system finds
  // nothing there to follow). There, only the first cap_ bytes are kept and
  // the components past them counted: a ".." takes back the last of them,
  // and the path is known to be longer than cap_ while any remain.
  std::string& out = out_;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view name = text.substr(i, j - i);
    i = j + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (over_ != 0) {
        --over_;
        continue;
      }
      if (depth_ == 0) continue;  // "/.." is "/"
      out.resize(out.rfind('/'));
      --depth_;
      if (stack_.size() > depth_ + 1) stack_.pop_back();
      continue;
    }
    const bool in_listed = stack_.size() == depth_ + 1;  // the path so far is a real directory
    // Past cap_ only a count is kept: below an absent name, and where the
    // text grows too long for any look-up to find it (resolution then
    // takes it as written, and nothing below it is looked up).
    const std::size_t grown = out.size() + 1 + name.size();
    if (over_ != 0 || (grown > cap_ && (!in_listed || (!need_kind_ && grown >= PATH_MAX)))) {
      ++over_;
      continue;
    }
    out += '/';
    out += name;
    ++depth_;
    if (!in_listed) continue;
    switch (find(*stack_.back(), out, out.size() - name.size())) {
      case Found::Known: break;
      case Found::Link:
        if (!follow || !follow_link()) return false;
        break;
      case Found::Untold: return false;
      case Found::Failed:
        // Resolution takes a name it cannot look up as written, with
        // nothing below it looked up; what it names is then unknown.
        if (need_kind_) return false;
        break;
    }
  }
  return true;
}

}  // namespace quorvel::revertward
