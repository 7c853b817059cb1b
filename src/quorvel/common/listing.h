// One directory listing for the project walks: the entries of a directory
// in the file system's order, their kinds from the listing where the file
// system gives them and a status query only for links and unknown kinds, so
// a dense directory costs one listing and nothing more. What a walk skips,
// and in which order it goes down, stays the walk's own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvel::listing {

// One entry of a listing. A link is examined through to its target; a
// broken link, a special file (FIFO, device, socket) and an entry whose
// kind cannot be read are neither a directory nor a regular file.
struct Entry {
  std::string name;
  bool is_dir = false;      // after following links
  bool is_regular = false;  // after following links
  bool is_link = false;
  dev_t dev = 0;  // the target of a link that could be examined, else 0
  ino_t ino = 0;
};

// A directory's identity: device and inode.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};
struct DirIdHash {
  std::size_t operator()(const DirId& d) const {
    return std::hash<std::uint64_t>()(std::uint64_t(d.ino) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(d.dev));
  }
};
using DirSet = std::unordered_set<DirId, DirIdHash>;

// What list_dir asks of the directory it opened before it reads a name.
struct Checks {
  // When not empty, the opened directory itself must lie within this
  // resolved root (paths::opened_within): a walk keeps a subdirectory, or a
  // link that led inside, when its parent is listed, but opening it again
  // by path follows whatever stands there now, and a directory swapped for
  // a link out of the root must not be listed.
  std::filesystem::path root;
  // When set, called with the opened directory's identity; false refuses it.
  std::function<bool(const DirId&)> admit;
};

// Lists `dir` into `out` (appended) in the file system's order, "." and
// ".." left out. `self` receives the opened directory's identity. False,
// with `out` then of no use, when `dir` cannot be opened or examined, a
// check refuses it, or the listing fails part-way. Never throws for
// file-system reasons.
bool list_dir(const std::string& dir, const Checks& checks, std::vector<Entry>& out, DirId& self);

// Test seam: when set, called with each directory's path (as passed to
// list_dir) just before it is opened, so a test can change the tree at that
// moment rather than by a timing race; nullptr removes it. Not for
// concurrent walks.
void set_before_listing_hook_for_testing(std::function<void(const std::string&)> hook);

// Test seam: while true, the kind the file system gives each entry is
// ignored, as if it reported none (DT_UNKNOWN, as some file systems do), so
// every entry is examined by a status query of its own. Not for concurrent
// walks.
void set_kinds_unknown_for_testing(bool unknown);

}  // namespace quorvel::listing
