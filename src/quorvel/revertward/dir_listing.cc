// Directory listings for the tree of a call's paths: only the file systems
// known to list exactly are read whole, and of those only directories that
// keep case.
#include "quorvel/revertward/dir_listing.h"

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
#include <optional>

namespace quorvel::revertward {

namespace {

// The longest name that a listing of the directory `fd` can tell absent
// (a longer one is not absent: its look-up fails), or nullopt when a
// listing there cannot tell absence at all. It can only where it holds
// every name a look-up finds, spelt as the look-up takes it: not in /proc
// (a process's threads are found, not listed), nor under an automounter
// (names appear as they are looked up), nor in a directory that folds case
// (a look-up of "SRC" finds "src").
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

}  // namespace

Listing read_directory(const std::string& path, std::size_t max_entries, std::uint32_t* name_max,
                       const std::function<bool(std::string_view name, bool is_directory)>& each) {
  // A directory that can be read but not searched shows its entries, yet
  // the look-ups of resolution fail inside it: those paths are left to
  // look-ups, which fail there too.
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return Listing::Unread;
  DIR* const d = ::opendir(path.c_str());
  if (d == nullptr) return Listing::Unread;
  const std::optional<std::uint32_t> limit = listing_limit(::dirfd(d));
  if (!limit) {  // the names are left to look-ups
    ::closedir(d);
    return Listing::Unread;
  }
  *name_max = *limit;
  std::size_t read = 0;
  Listing result = Listing::Whole;
  for (;;) {
    errno = 0;
    const dirent* const e = ::readdir(d);
    if (e == nullptr) {
      // A read that failed is no end: the names it missed are not absent.
      if (errno != 0) result = Listing::Cut;
      break;
    }
    if (++read > max_entries) {
      result = Listing::Cut;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_directory = false;
    switch (e->d_type) {
      case DT_DIR: is_directory = true; break;
      case DT_LNK:
      case DT_UNKNOWN: break;
      default: continue;  // a plain file, a FIFO, a device: walked as written
    }
    if (!each(name, is_directory)) {
      result = Listing::Cut;
      break;
    }
  }
  ::closedir(d);
  return result;
}

std::string read_link_text(int dir_fd, const char* name) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir_fd, name, buf.data(), buf.size());
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      buf.shrink_to_fit();
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace quorvel::revertward
