// The directory listing shared by the project walks.
#include "quorvel/common/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "quorvel/common/paths.h"

namespace quorvel::listing {

namespace {

// Function-local static, so the hook exists before any call; an empty function means no hook, and
// list_dir tests it before calling.
std::function<void(const std::string&)>& before_listing() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

bool& kinds_unknown() {
  static bool unknown = false;
  return unknown;
}

// Adds a slash only when dir lacks a trailing one: "a" and "b" give "a/b", and "a/" and "b" also
// give "a/b".
std::string entry_path(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// Closes the listing on every way out.
struct DirCloser {
  DIR* d;
  ~DirCloser() { ::closedir(d); }
};

}  // namespace

bool list_dir(const std::string& dir, const Checks& checks, std::vector<Entry>& out, DirId& self) {
  if (const auto& hook = before_listing()) hook(dir);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  DirCloser closer{d};
  struct stat st;
  // The identity and the root check go by the opened descriptor, not the path, so a directory
  // swapped after opening is still judged by what was opened.
  if (::fstat(::dirfd(d), &st) != 0) return false;
  if (!paths::opened_within(::dirfd(d), checks.root)) return false;
  // self is set before admit runs, so a refused directory still reports its identity.
  self = DirId{st.st_dev, st.st_ino};
  if (checks.admit && !checks.admit(self)) return false;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared first, tells them
    // apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) return errno == 0;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.name = std::string(name);
    unsigned char type = e->d_type;
    if (kinds_unknown()) type = DT_UNKNOWN;
    // lstat, not stat, so a link is recorded as a link; if lstat fails the kind stays unknown and
    // the entry gets no kind.
    if (type == DT_UNKNOWN) {
      struct stat ls;
      const std::string p = entry_path(dir, name);
      if (::lstat(p.c_str(), &ls) == 0) {
        if (S_ISLNK(ls.st_mode))
          type = DT_LNK;
        else if (S_ISDIR(ls.st_mode))
          type = DT_DIR;
        else if (S_ISREG(ls.st_mode))
          type = DT_REG;
        else
          type = DT_FIFO;  // a special file: neither kind
      }
    }
    if (type == DT_DIR) {
      entry.is_dir = true;
    } else if (type == DT_REG) {
      entry.is_regular = true;
    } else if (type == DT_LNK) {
      entry.is_link = true;
      struct stat ts;
      const std::string p = entry_path(dir, name);
      if (::stat(p.c_str(), &ts) == 0) {  // a broken link stays a plain entry
        entry.is_dir = S_ISDIR(ts.st_mode);
        entry.is_regular = S_ISREG(ts.st_mode);
        entry.dev = ts.st_dev;
        entry.ino = ts.st_ino;
      }
    }
    out.push_back(std::move(entry));
  }
}

void set_before_listing_hook_for_testing(std::function<void(const std::string&)> hook) {
  before_listing() = std::move(hook);
}

void set_kinds_unknown_for_testing(bool unknown) { kinds_unknown() = unknown; }

}  // namespace quorvel::listing
