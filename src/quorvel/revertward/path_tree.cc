// The tree of what a call learned of the file system: nodes in one array,
// found by (parent, name) in one open-addressed table whose hash is seeded
// per process (a stranger's names cannot be chosen to collide); names end
// to end in one text. Every byte it holds is charged to its budget as it
// grows, component by component, never by a path's whole text.
#include "quorvel/revertward/path_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "quorvel/revertward/dir_listing.h"
#include "quorvel/revertward/text_index.h"

namespace quorvel::revertward {

namespace {

// Untold: a name a listing holds as a link or a kind it did not tell; it
// is looked up when a walk needs it.
enum Kind : unsigned char { kDirectory, kLink, kOther, kUntold };
// A directory's listing: not read (names looked up one by one), read whole,
// or not to be read (for good, once a read failed or was cut short).
enum State : unsigned char { kUnlisted, kListed, kUnlistable };
enum LinkState : unsigned char { kUnwalked, kWalking, kWalked };

constexpr std::size_t kSlotBytes = sizeof(std::uint32_t);

}  // namespace

struct PathTree::NodeRec {
  Node parent;
  std::uint32_t name_at;    // in names_
  std::uint32_t name_size;
  std::uint32_t path_size;  // of its absolute path
  std::uint32_t hash;
  std::uint32_t more;       // a link's record; a directory's names looked up one by one
  std::uint32_t name_max;   // a listed directory's longest name
  Node last;                // a directory's child found last
  unsigned char kind;
  unsigned char entry;      // kOther: what stat of its path tells
  unsigned char state;      // a directory's listing
  unsigned char marked;
};

struct PathTree::LinkRec {
  std::string target;
  unsigned char state = kUnwalked;
  Place leads;  // kWalked: where its walk led
  std::size_t leads_components = 0;  // the components of leads.tail
};

PathTree::PathTree() : PathTree(Limits{kBudgetBytes, kMaxEntries, kListAfter}) {}

PathTree::PathTree(const Limits& limits) : limits_(limits) {
  // Room for an ordinary call's names at once (a project's few hundred
  // directories and files), within the smallest budget a test sets.
  const std::size_t room = limits.budget_bytes >= (std::size_t{1} << 20) ? 1024 : 64;
  nodes_.reserve(room);
  if (room > 64) names_.reserve(room * 16);
  nodes_.push_back({0, 0, 0, 1, 0, 0, 0, kNoNode, kDirectory, 0, kUnlisted, 0});  // "/", its own parent
  slots_.assign(room * 2, 0);
  bytes_ = nodes_.capacity() * sizeof(NodeRec) + slots_.size() * kSlotBytes + names_.capacity();
}

PathTree::~PathTree() {
  if (anchor_fd_ >= 0) ::close(anchor_fd_);
}

std::string_view PathTree::name_of(Node n) const {
  return {names_.data() + nodes_[n].name_at, nodes_[n].name_size};
}

std::string_view PathTree::link_target(std::uint32_t link) const { return links_[link].target; }

std::size_t PathTree::path_size(Node n) const { return nodes_[n].path_size; }

PathTree::Node PathTree::parent(Node n) const { return nodes_[n].parent; }

PathTree::Node PathTree::deepest_directory(std::string_view path) const {
  Node dir = kRoot;
  for (std::size_t at = 1; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    const Node c = find_child(dir, name, hash_of(dir, name));
    if (c == kNoNode || nodes_[c].kind != kDirectory) break;
    dir = c;
    at = end + 1;
  }
  return dir;
}

bool PathTree::mark(Node n) {
  if (nodes_[n].marked != 0) return false;
  nodes_[n].marked = 1;
  return true;
}

std::size_t PathTree::path_size(const Place& place) const {
  const std::size_t head = path_size(place.dir);
  if (place.tail.empty()) return head;
  return head + (place.dir == kRoot ? 0 : 1) + place.tail.size();
}

void PathTree::write_path(Node n, std::string& out) const {
  if (n == kRoot) {
    out += '/';
    return;
  }
  // Paths come many to a directory (a log's keys, a command's targets): the
  // texts of a few short ones are kept, so most cost a copy, not a climb.
  if (nodes_[n].kind != kDirectory) {  // a name in a directory whose text is likely known
    write_path(nodes_[n].parent, out);
    if (nodes_[n].parent != kRoot) out += '/';
    out += name_of(n);
    return;
  }
  TextMemo& memo = memo_[(n * 0x9e3779b9u) >> 24];
  if (memo.node == n) {
    out += memo.text;
    return;
  }
  // Written from the end back, into room made for the whole path.
  const std::size_t start = out.size();
  out.resize(start + nodes_[n].path_size);
  std::size_t end = out.size();
  for (Node at = n; at != kRoot; at = nodes_[at].parent) {
    const std::string_view name = name_of(at);
    end -= name.size();
    name.copy(out.data() + end, name.size());
    out[--end] = '/';
  }
  if (nodes_[n].path_size <= kMemoText) {
    memo.node = n;
    memo.text.assign(out, start);
  }
}

void PathTree::append_path(const Place& place, std::string& out) const {
  write_path(place.dir, out);
  if (place.tail.empty()) return;
  if (place.dir != kRoot) out += '/';
  out += place.tail;
}

std::string PathTree::path(const Place& place) const {
  std::string out;
  out.reserve(path_size(place));
  append_path(place, out);
  return out;
}

paths::Entry PathTree::entry(const Place& place) const {
  // The system refuses a path this long before it looks at any component.
  if (path_size(place) >= PATH_MAX) return paths::Entry::Unknown;
  if (place.tail.empty()) return paths::Entry::Directory;
  // Below the directory, stat fails where the walk's own look-up did (or
  // finds a file that is no directory): the tail's first name tells.
  const std::string_view first = std::string_view(place.tail).substr(0, place.tail.find('/'));
  const Node c = find_child(place.dir, first, hash_of(place.dir, first));
  if (c != kNoNode && nodes_[c].kind == kOther) return static_cast<paths::Entry>(nodes_[c].entry);
  return paths::Entry::NotDirectory;  // absent, as the directory's listing tells
}

std::uint32_t PathTree::hash_of(Node dir, std::string_view name) const {
  // The keyed hash of the name, told apart by its directory.
  const std::uint64_t h = hash_text(name) ^ ((dir + std::uint64_t{1}) * 0x9e3779b97f4a7c15ULL);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

PathTree::Node PathTree::find_child(Node dir, std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t s = slots_[i];
    if (s == 0) return kNoNode;
    const NodeRec& n = nodes_[s - 1];
    if (n.hash == hash && n.parent == dir && name_of(s - 1) == name) return s - 1;
  }
}

bool PathTree::room_for(std::size_t nodes, std::size_t name_bytes) {
  // Room in the arrays as they are: nothing grows, nothing more is held.
  if (nodes_.size() + nodes <= nodes_.capacity() && names_.size() + name_bytes <= names_.capacity() &&
      (used_ + nodes) * 4 <= slots_.size() * 3) {
    return true;
  }
  // What the arrays would hold once grown (each doubles), against the
  // budget; past it nothing more is kept.
  auto grown = [](std::size_t cap, std::size_t need) {
    if (need <= cap) return cap;
    return std::max(cap * 2, need);
  };
  const std::size_t node_cap = grown(nodes_.capacity(), nodes_.size() + nodes);
  const std::size_t name_cap = grown(names_.capacity(), names_.size() + name_bytes);
  std::size_t slot_count = slots_.size();
  while ((used_ + nodes) * 4 > slot_count * 3) slot_count *= 2;
  const std::size_t after = bytes_ + (node_cap - nodes_.capacity()) * sizeof(NodeRec) +
                            (name_cap - names_.capacity()) + (slot_count - slots_.size()) * kSlotBytes;
  if (after > limits_.budget_bytes || nodes_.size() + nodes >= kNoNode ||
      names_.size() + name_bytes > UINT32_MAX) {
    return false;
  }
  if (node_cap != nodes_.capacity()) nodes_.reserve(node_cap);
  if (name_cap != names_.capacity()) names_.reserve(name_cap);
  if (slot_count != slots_.size()) {
    std::vector<std::uint32_t> old(slot_count, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t s : old) {
      if (s == 0) continue;
      std::size_t i = nodes_[s - 1].hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  bytes_ = after;
  return true;
}

PathTree::Node PathTree::add_child(Node dir, std::string_view name, std::uint32_t hash, unsigned char kind,
                                   unsigned char entry) {
  const Node n = static_cast<Node>(nodes_.size());
  const std::size_t path_size = nodes_[dir].path_size + (dir == kRoot ? 0 : 1) + name.size();
  nodes_.push_back({dir, static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()),
                    static_cast<std::uint32_t>(std::min<std::size_t>(path_size, UINT32_MAX)), hash, 0, 0, kNoNode,
                    kind, entry, kUnlisted, 0});
  names_ += name;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = n + 1;
  ++used_;
  return n;
}

void PathTree::list(Node dir) {
  nodes_[dir].state = kUnlistable;
  scratch_.clear();
  write_path(dir, scratch_);
  std::uint32_t name_max = 0;
  const Listing read = read_directory(scratch_, limits_.max_entries, &name_max, [&](std::string_view name, bool is_dir) {
    const std::uint32_t h = hash_of(dir, name);
    if (find_child(dir, name, h) != kNoNode) return true;  // looked up already: the same fact
    if (!room_for(1, name.size())) return false;
    add_child(dir, name, h, is_dir ? kDirectory : kUntold, 0);
    return true;
  });
  if (read == Listing::Unread) return;
  ++read_;
  // Cut short, the entries read are still facts, but a name missing from
  // them is not known to be absent: the directory stays with look-ups.
  if (read == Listing::Cut) return;
  nodes_[dir].state = kListed;
  nodes_[dir].name_max = name_max;
}

int PathTree::anchor(Node dir) {
  if (anchor_node_ == dir) return anchor_fd_;
  int fd = -1;
  if (anchor_node_ != kNoNode && anchor_node_ == nodes_[dir].parent) {
    const std::string name(name_of(dir));
    fd = ::openat(anchor_fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    std::string path;
    write_path(dir, path);
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (anchor_fd_ >= 0) ::close(anchor_fd_);
  anchor_fd_ = fd;
  anchor_node_ = fd >= 0 ? dir : kNoNode;
  return fd;
}

void PathTree::look_up(Node n) {
  ++looked_up_;
  // A look-up by the whole path makes the system walk every component of
  // it again: in a deep directory (a committed chain of thousands) each
  // name is looked up relative to its directory, held open while the walk
  // goes down. Both see the same entry: the path's length is judged before
  // (the system refuses one of PATH_MAX), and the directory was reached
  // through the same names.
  const Node dir = nodes_[n].parent;
  int dir_fd = AT_FDCWD;
  if (nodes_[dir].path_size >= kAnchorDepth) dir_fd = anchor(dir);
  if (dir_fd == AT_FDCWD || dir_fd < 0) {
    dir_fd = AT_FDCWD;
    scratch_.clear();
    write_path(n, scratch_);
  } else {
    scratch_.assign(name_of(n));
  }
  NodeRec& rec = nodes_[n];
  struct stat st;
  if (::fstatat(dir_fd, scratch_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    rec.kind = kOther;
    rec.entry = static_cast<unsigned char>(err == ENOENT || err == ENOTDIR || err == ELOOP ? paths::Entry::NotDirectory
                                                                                            : paths::Entry::Unknown);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    rec.kind = kDirectory;
    return;
  }
  rec.kind = kOther;
  rec.entry = static_cast<unsigned char>(paths::Entry::NotDirectory);
  if (!S_ISLNK(st.st_mode)) return;
  std::string target = read_link_text(dir_fd, scratch_.c_str());
  const std::size_t cost = sizeof(LinkRec) + target.capacity();
  if (target.empty() || bytes_ + cost > limits_.budget_bytes) {
    // Unread, or no room for it: left to be looked up again, and the walk
    // to resolution (which reads it, or fails as it would).
    rec.kind = kUntold;
    return;
  }
  bytes_ += cost;
  rec.kind = kLink;
  rec.more = static_cast<std::uint32_t>(links_.size());
  links_.emplace_back().target = std::move(target);
}

PathTree::Node PathTree::child(Node dir, std::string_view name, bool* full) {
  // Paths come many through one directory ("src/..."): the child found
  // there last is tried before the table.
  if (const Node last = nodes_[dir].last; last != kNoNode && nodes_[last].kind != kUntold && name_of(last) == name) {
    return last;
  }
  const std::uint32_t h = hash_of(dir, name);
  Node c = find_child(dir, name, h);
  if (c == kNoNode && nodes_[dir].state == kUnlisted && nodes_[dir].more >= limits_.list_after) {
    list(dir);
    c = find_child(dir, name, h);
  }
  if (c == kNoNode) {
    // Not in a listing read whole: absent, or a file that is no directory,
    // as a look-up would say. A name longer than its file system allows is
    // no entry, yet not absent either: it is left to the look-up, which fails.
    if (nodes_[dir].state == kListed && name.size() <= nodes_[dir].name_max) return kNoNode;
    if (!room_for(1, name.size())) {
      *full = true;
      return kNoNode;
    }
    c = add_child(dir, name, h, kUntold, 0);
    ++nodes_[dir].more;
  }
  if (nodes_[c].kind == kUntold) {
    look_up(c);
    if (nodes_[c].kind == kUntold) *full = true;
  }
  nodes_[dir].last = c;
  return c;
}

void PathTree::give_up(std::uint32_t link) {
  // Links whose walk was under way are walked afresh next time.
  if (link != kNoLink) links_[link].state = kUnwalked;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    if (frames_[i].link != kNoLink) links_[frames_[i].link].state = kUnwalked;
  }
  frames_.clear();
  ++refused_;
}

namespace {

// The components of `t` from `at` on, below the part of a tail a capped
// walk holds: each name counts one more in `over`, each ".." one fewer,
// until the text ends or a ".." takes back the last (`at` is then just
// past it). Only counted, never held or looked up, so a key of millions
// of components costs a few instructions a byte.
void count_past_cap(std::string_view t, std::size_t& at, std::size_t& over) {
  const std::size_t n = t.size();
  while (at < n) {
    if (t[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t begin = at;
    // Most names are short: a byte at a time, then the library's search.
    while (at < n && at - begin < 16 && t[at] != '/') ++at;
    if (at < n && t[at] != '/') {
      const void* slash = std::memchr(t.data() + at, '/', n - at);
      at = slash == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(slash) - t.data());
    }
    const std::size_t size = at - begin;
    if (size == 1 && t[begin] == '.') continue;
    if (size == 2 && t[begin] == '.' && t[begin + 1] == '.') {
      if (--over == 0) return;
      continue;
    }
    ++over;
  }
}

// The components of a tail ("" or "a/b").
std::size_t components_of(std::string_view tail) {
  return tail.empty() ? 0 : static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '/')) + 1;
}

}  // namespace

bool PathTree::walk(const Place& from, std::string_view text, Place& out, std::size_t cap) {
  // Resolution's walk, one component after the other (with an explicit
  // stack of texts rather than recursion, so a crafted chain of links
  // cannot exhaust the stack): a link is replaced by where it leads before
  // the next component, so ".." after it steps out of there; a component
  // that is absent, no directory, or cannot be examined is taken as
  // written, and so is everything below it until a ".." steps back out.
  // Each link is walked once per tree: a link met again takes where it led;
  // only one met again while its own walk is under way is a loop.
  Node dir = from.dir;
  std::string& tail = out.tail;
  std::size_t& over = out.over;
  // The text under way (the walk's own, or a link's target) and how far it
  // is walked; frames_ holds the texts it interrupted.
  frames_.clear();
  std::uint32_t link = kNoLink;
  std::string_view t = text;
  std::size_t at = 0;
  // The cap's one rule: a component goes onto a held tail of `held` bytes
  // while the path stays within the cap, the tail's first also while the
  // system could take the path.
  const auto head = [&] { return path_size(dir) + (dir == kRoot ? 0 : 1); };
  const auto fits = [&](std::size_t held, std::size_t name) {
    return cap == std::string::npos || (held == 0 && head() + name < PATH_MAX) ||
           head() + held + (held == 0 ? 0 : 1) + name <= cap;
  };
  // A component taken as written goes onto the tail, or past the cap is
  // only counted. A link's target is held whole: its walk is kept for
  // other walks, and the budget bounds it.
  auto take_as_written = [&](std::string_view name) {
    if (over == 0 && (link != kNoLink || fits(tail.size(), name.size()))) {
      if (!tail.empty()) tail += '/';
      tail += name;
    } else {
      ++over;
    }
  };
  // A whole tail taken at once, into an empty one (where a walked link
  // led, or the place walked from): held as far as the same rule lets it,
  // and its other `components` counted. Only the part held is read, so a
  // link that leads far below an absent name costs each key the cap.
  const auto past_cap = [&](std::string_view whole) {
    return link == kNoLink && cap != std::string::npos && head() + whole.size() > cap;
  };
  // The leading bytes of a whole tail that the rule holds, and in `kept`
  // their components.
  const auto held_part = [&](std::string_view whole, std::size_t& kept) {
    std::size_t keep = 0;
    kept = 0;
    for (std::size_t i = 0; i < whole.size(); ++kept) {
      const std::size_t end = std::min(whole.find('/', i), whole.size());
      if (!fits(keep, end - i)) break;
      keep = end;
      i = end + 1;
    }
    return keep;
  };
  auto take_tail = [&](const std::string& whole, std::size_t components) {
    if (!past_cap(whole)) {
      tail = whole;
      return;
    }
    std::size_t kept = 0;
    tail.assign(whole.substr(0, held_part(whole, kept)));
    over = components - kept;
  };
  if (&out != &from) {
    over = from.over;
    // A tail with components counted past it is held by the rule already.
    if (over > 0 || !past_cap(from.tail)) {
      tail = from.tail;
    } else {
      tail.clear();
      take_tail(from.tail, components_of(from.tail));
    }
  }
  for (;;) {
    if (at == 0 && !t.empty() && t.front() == '/') {
      dir = kRoot;
      tail.clear();
      over = 0;
    }
    while (at < t.size() && t[at] == '/') ++at;
    if (over > 0 && at < t.size()) {
      count_past_cap(t, at, over);
      continue;
    }
    if (at == t.size()) {
      if (link != kNoLink) {
        LinkRec& walked = links_[link];
        walked.state = kUnwalked;
        if (bytes_ + tail.size() <= limits_.budget_bytes) {
          bytes_ += tail.size();
          walked.state = kWalked;
          walked.leads.dir = dir;
          walked.leads.tail = tail;
          walked.leads_components = components_of(tail);
        }
      }
      if (frames_.empty()) break;
      link = frames_.back().link;
      at = frames_.back().at;
      frames_.pop_back();
      t = link == kNoLink ? text : link_target(link);
      // Back in the walk's own text, the tail a link's walk held whole is
      // cut by the cap's rule.
      if (past_cap(tail)) {
        const std::size_t components = components_of(tail);
        std::size_t kept = 0;
        tail.resize(held_part(tail, kept));
        over = components - kept;
      }
      continue;
    }
    std::size_t end = t.find('/', at);
    if (end == std::string_view::npos) end = t.size();
    const std::string_view name = t.substr(at, end - at);
    at = end;
    if (name.size() <= 2 && name[0] == '.') {
      if (name.size() == 1) continue;
      if (name[1] == '.') {
        if (over > 0) {
          --over;
        } else if (tail.empty()) {
          dir = nodes_[dir].parent;
        } else {
          const std::size_t slash = tail.rfind('/');
          tail.erase(slash == std::string::npos ? 0 : slash);
        }
        continue;
      }
    }
    if (!tail.empty() || over > 0) {
      take_as_written(name);
      continue;
    }
    // A path this long is refused by the system before any look-up: taken
    // as written, as resolution takes what it cannot look up.
    if (nodes_[dir].path_size + 1 + name.size() >= PATH_MAX) {
      take_as_written(name);
      continue;
    }
    bool full = false;
    const Node c = child(dir, name, &full);
    if (full) {
      give_up(link);
      return false;
    }
    if (c == kNoNode || nodes_[c].kind == kOther) {
      take_as_written(name);
      continue;
    }
    if (nodes_[c].kind == kDirectory) {
      dir = c;
      continue;
    }
    const std::uint32_t l = nodes_[c].more;
    LinkRec& met = links_[l];
    if (met.state == kWalked) {
      dir = met.leads.dir;
      // The tail is empty here (nothing is looked up below one); most
      // links lead to a directory and leave it so.
      if (!met.leads.tail.empty()) take_tail(met.leads.tail, met.leads_components);
      continue;
    }
    if (met.state == kWalking) {  // a loop: resolution says what the path is
      give_up(link);
      return false;
    }
    met.state = kWalking;
    ++expansions_;
    frames_.push_back({link, at});
    link = l;
    t = met.target;
    at = 0;
  }
  out.dir = dir;
  return true;
}

const PathTree::Place* PathTree::working_directory() {
  if (cwd_state_ == 0) {
    // As the system reports it, so free of links: its walk finds each
    // component a directory (or takes the rest as written where it cannot
    // look, as resolution's walk below it would).
    const std::string text = std::filesystem::current_path().native();
    cwd_state_ = walk(Place{}, text, cwd_) ? 1 : 2;
  }
  return cwd_state_ == 1 ? &cwd_ : nullptr;
}

std::string PathTree::resolve(std::string_view text, paths::Entry* entry, bool* walked) {
  if (text.find('\0') != std::string_view::npos) throw std::invalid_argument("path holds a NUL character");
  const bool absolute = !text.empty() && text.front() == '/';
  const Place* from = absolute ? nullptr : working_directory();
  static const Place root;
  Place at;
  if ((absolute || from != nullptr) && walk(absolute ? root : *from, text, at)) {
    if (entry != nullptr) *entry = this->entry(at);
    if (walked != nullptr) *walked = true;
    // The text made where the tail already is: a tail of megabytes is
    // not held twice.
    std::string head;
    write_path(at.dir, head);
    if (at.tail.empty()) return head;
    if (at.dir != kRoot) head += '/';
    at.tail.insert(0, head);
    return std::move(at.tail);
  }
  if (walked != nullptr) *walked = false;
  return resolve_alone(text, entry);
}

std::string PathTree::resolve_alone(std::string_view text, paths::Entry* entry) {
  return paths::resolve_text(text, entry, &alone_);
}

}  // namespace quorvel::revertward
