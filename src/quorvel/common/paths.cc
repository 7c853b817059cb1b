// Path helpers: a non-strict resolve that walks the path one component at a
// time the way realpath does, component-wise containment and relative paths,
// normalisation that keeps "..", and program lookup on PATH.
#include "quorvel/common/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel::paths {

namespace {

// Non-empty components of a "/"-separated path; an absolute path starts
// with the component "/".
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p.front() == '/') out.push_back("/");
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

void join_into(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

// Parent of an absolute path without trailing separator; "/" stays "/".
void drop_last(std::string& path) {
  std::size_t slash = path.rfind('/');
  path.erase(slash == 0 ? 1 : slash);
}

std::string read_link(const std::string& p) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) {
      throw fs::filesystem_error("cannot read link", fs::path(p),
                                 std::error_code(errno, std::generic_category()));
    }
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// What one walk learned of the paths it examined: a walk that passes the
// same link many times ("l/../l/../...") looks each path up once and walks
// each link's target once. It lives for the one walk, and keeps within a
// byte budget: past it the tables are emptied and filled again as the walk
// needs them (the answers stay the same).
struct WalkRecord {
  // What the look-up of a path told: a link (and its target), a directory,
  // or neither (another kind of file, absent, or not to be examined).
  struct Looked {
    enum class Kind : unsigned char { Link, Directory, Other } kind = Kind::Other;
    std::string target;  // of a link
  };
  std::unordered_map<std::string, Looked> link_targets;
  // Links by the path they were met at, each with the path its whole
  // expansion led to; that result depends on the link alone.
  std::unordered_map<std::string, std::string> expanded;
  std::size_t bytes = 0;
  std::size_t budget = std::size_t{64} << 20;
  WalkAllowance* allowance = nullptr;  // null: no bound on the look-ups
};

// What one table entry of a WalkRecord costs beside its texts, roughly
// (the node, its hash and the strings' own size).
constexpr std::size_t kEntryBytes = 96;

// Makes room for `more` bytes in `cache`: past its budget every table is
// emptied (they are only what walks learned, and are learned again).
void make_room(WalkRecord& cache, std::size_t more) {
  if (cache.bytes + more <= cache.budget) return;
  cache.link_targets.clear();
  cache.expanded.clear();
  cache.bytes = 0;
}

using Looked = WalkRecord::Looked;

// What a look-up of `path` tells, from the cache or made and kept there.
// A path that cannot be examined counts as neither link nor directory.
Looked look_up(const std::string& path, WalkRecord& cache) {
  if (auto it = cache.link_targets.find(path); it != cache.link_targets.end()) return it->second;
  if (WalkAllowance* a = cache.allowance) {
    const auto components = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    const std::size_t cost = components + kLookUpWork;
    if (cost > a->left) throw WorkExhausted("resolution would look up more than its allowance");
    a->left -= cost;
  }
  Looked looked;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      looked.kind = Looked::Kind::Link;
      looked.target = read_link(path);
    } else if (S_ISDIR(st.st_mode)) {
      looked.kind = Looked::Kind::Directory;
    }
  }
  const std::size_t more = kEntryBytes + path.size() + looked.target.size();
  make_room(cache, more);
  cache.bytes += more;
  cache.link_targets.emplace(path, looked);
  return looked;
}

// One text still to be walked, with how far the walk has taken it: the
// path's own text (not copied), or a link's target, whose end is where the
// link's resolved path is recorded. Components are taken from the text as
// the walk reaches them, so a path of millions of components costs no
// list of them.
struct Frame {
  std::string owned;      // a link's target
  std::string_view text;  // what is walked: the path's own text or `owned`
  std::size_t at = 0;
  std::string link;  // the link whose target this is; empty for the path's own text
};

// Appends to `path` the components of `text` from `at` on.
void join_rest(std::string& path, std::string_view text, std::size_t at) {
  while (at < text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) join_into(path, text.substr(at, end - at));
    at = end + 1;
  }
}

// Appends `rest` to the already resolved absolute `path`, component by
// component: a link is replaced by its resolved target before the next
// component is looked at, so ".." after a link steps out of the link's
// target. A component that does not exist (or cannot be examined) is taken
// as written, and so is everything below it until a ".." steps back out:
// nothing below it exists, so nothing there is looked up, and a text of
// millions of absent components costs no look-up (nor cache entry) each.
// Written with an explicit stack of texts rather than recursion, so a
// crafted chain of links cannot exhaust the stack. There is no cap on the
// number of links: a path may pass through "/proc/self/root" or a link to
// "." any number of times without looping, and such a path must resolve.
// Each link is expanded once per walk (a link met again after its
// expansion takes the recorded result), so the
// work is bounded by the links that exist, not by how often paths name
// them; only a link met again while its own expansion is still under way
// is a loop. On a loop returns false, with `path` holding the unresolved
// remainder appended to the looping link's path.
bool join_real(std::string& path, std::string_view rest, WalkRecord& cache) {
  std::deque<Frame> frames;  // a deque: a frame's view of its own text survives pushes
  // The links whose expansion is under way: the frames' own texts.
  std::unordered_set<std::string_view> expanding;
  // Components appended below one that is absent, no directory, or not to
  // be examined (so that a ".." can step back to where look-ups count).
  std::size_t below = 0;
  frames.push_back(Frame{{}, rest, 0, {}});
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.at == 0 && !f.text.empty() && f.text.front() == '/') {
      path = "/";
      below = 0;
    }
    while (f.at < f.text.size() && f.text[f.at] == '/') ++f.at;
    if (f.at == f.text.size()) {
      if (!f.link.empty()) {
        expanding.erase(f.link);
        const std::size_t more = kEntryBytes + f.link.size() + path.size();
        make_room(cache, more);
        cache.bytes += more;
        cache.expanded.emplace(std::move(f.link), path);
      }
      frames.pop_back();
      continue;
    }
    std::size_t end = f.text.find('/', f.at);
    if (end == std::string_view::npos) end = f.text.size();
    const std::string_view name = f.text.substr(f.at, end - f.at);
    f.at = end;
    if (name == ".") continue;
    if (name == "..") {
      drop_last(path);
      if (below > 0) --below;
      continue;
    }
    if (below > 0) {
      join_into(path, name);
      ++below;
      continue;
    }
    std::string next = path;
    join_into(next, name);
    Looked looked = look_up(next, cache);
    if (looked.kind != Looked::Kind::Link) {
      path = std::move(next);
      below = looked.kind == Looked::Kind::Directory ? 0 : 1;
      continue;
    }
    if (auto it = cache.expanded.find(next); it != cache.expanded.end()) {
      path = it->second;  // its tail may be absent: look-ups there find nothing, as before
      continue;
    }
    if (expanding.count(next) != 0) {
      path = std::move(next);
      for (auto fr = frames.rbegin(); fr != frames.rend(); ++fr) join_rest(path, fr->text, fr->at);
      return false;
    }
    Frame& linked = frames.emplace_back();
    linked.owned = std::move(looked.target);
    linked.text = linked.owned;
    linked.link = std::move(next);
    expanding.insert(linked.link);
  }
  return true;
}

// Lexical clean-up of an absolute path: "." and empty components dropped,
// ".." removes the component before it.
std::string lexical_absolute(std::string_view p) {
  std::string out = "/";
  for (std::string_view name : components(p)) {
    if (name == "/" || name == ".") continue;
    if (name == "..") {
      drop_last(out);
    } else {
      join_into(out, name);
    }
  }
  return out;
}

// Where a walk of `text` starts: "/" for an absolute text, else the
// working directory (already free of links).
std::string walk_start(std::string_view text) {
  if (!text.empty() && text.front() == '/') return "/";
  return fs::current_path().native();
}

// What a stat or lstat of a path that is not a link said about it.
Entry entry_of(int result, const struct stat& st, int err) {
  if (result == 0) return S_ISDIR(st.st_mode) ? Entry::Directory : Entry::NotDirectory;
  return err == ENOENT || err == ENOTDIR || err == ELOOP ? Entry::NotDirectory : Entry::Unknown;
}

Entry stat_entry(const std::string& path) {
  struct stat st;
  const int result = ::stat(path.c_str(), &st);
  return entry_of(result, st, errno);
}

// `path` after a walk that stopped at a loop: as realpath does, the rest
// is then taken lexically; only a result that still runs through the loop
// is an error ("loop/.." is not).
void after_loop(std::string& path, std::string_view text) {
  path = lexical_absolute(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && errno == ELOOP) {
    throw fs::filesystem_error("symbolic link loop", fs::path(text),
                               std::error_code(ELOOP, std::generic_category()));
  }
}

// The whole walk of `text`, one component after the other.
std::string resolve_walk(std::string_view text, WalkRecord& cache) {
  std::string path = walk_start(text);
  if (!join_real(path, text, cache)) after_loop(path, text);
  return path;
}

}  // namespace

fs::path resolve(const fs::path& p) { return resolve(p, nullptr); }

fs::path resolve(const fs::path& p, Entry* entry) { return fs::path(resolve_text(p.native(), entry)); }

std::string resolve_text(std::string_view text, Entry* entry) { return resolve_text(text, entry, nullptr); }

std::string resolve_text(std::string_view text, Entry* entry, WalkAllowance* allowance) {
  if (text.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("path holds a NUL character");
  }
  WalkRecord record;  // each link of the walk expanded once
  record.allowance = allowance;
  std::string path = resolve_walk(text, record);
  if (entry != nullptr) *entry = stat_entry(path);
  return path;
}

std::string resolve_below(std::string dir, std::string_view rest) {
  if (rest.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("path holds a NUL character");
  }
  WalkRecord record;
  if (!join_real(dir, rest, record)) after_loop(dir, rest);
  return dir;
}

bool exists_or_throw(const fs::path& p) { return exists_or_throw(p.native()); }

bool exists_or_throw(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  struct stat st;
  if (::stat(text.c_str(), &st) == 0) return true;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR || err == ELOOP) return false;
  throw fs::filesystem_error("cannot test for existence", fs::path(text.substr(0, PATH_MAX)),
                             std::error_code(err, std::generic_category()));
}

bool is_within(const fs::path& p, const fs::path& root) {
  auto pc = components(p.native());
  auto rc = components(root.native());
  if (rc.size() > pc.size()) return false;
  for (std::size_t i = 0; i < rc.size(); ++i) {
    if (pc[i] != rc[i]) return false;
  }
  return true;
}

bool opened_within(int fd, const fs::path& root) {
  if (root.empty()) return true;
  char proc[48];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  char name[PATH_MAX];
  const ssize_t n = ::readlink(proc, name, sizeof name);
  if (n < 0) return errno == ENOENT;  // no proc file system mounted
  if (std::size_t(n) == sizeof name) return false;
  return is_within(fs::path(std::string(name, std::size_t(n))), root);
}

bool leads_outside(const fs::path& dir, const fs::path& owner) {
  try {
    const fs::path real = resolve(dir);
    const fs::path real_owner = resolve(owner);
    return !is_within(real, real_owner) || real == real_owner;
  } catch (const std::exception&) {
    return true;  // a link loop leads nowhere this program may write
  }
}

std::string normalise_keep_dotdot(std::string_view p, DoubleSlash lead) {
  std::string out;
  out.reserve(p.size());
  bool absolute = !p.empty() && p.front() == '/';
  // Component by component without listing them first: a tool call's path
  // can run to millions of components.
  for (std::size_t i = 0; i < p.size();) {
    std::size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view name = p.substr(i, end - i);
    i = end + 1;
    if (name.empty() || name == ".") continue;
    if (!out.empty()) out += '/';
    out += name;
  }
  if (absolute && lead == DoubleSlash::Keep && p.size() >= 2 && p[1] == '/' &&
      (p.size() == 2 || p[2] != '/')) {
    return "//" + out;
  }
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string relative_lexical(const fs::path& p, const fs::path& base) {
  auto pc = components(p.native());
  auto bc = components(base.native());
  std::size_t common = 0;
  while (common < pc.size() && common < bc.size() && pc[common] == bc[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < bc.size(); ++i) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (std::size_t i = common; i < pc.size(); ++i) {
    if (!out.empty()) out += '/';
    out += pc[i];
  }
  return out.empty() ? "." : out;
}

fs::path executable_dir() {
  return resolve("/proc/self/exe").parent_path();
}

std::string_view name_suffix(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

std::string_view final_component(std::string_view p) {
  while (!p.empty()) {
    const auto slash = p.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (!last.empty() && last != ".") return last;
    if (slash == std::string_view::npos) return {};
    p = p.substr(0, slash);
  }
  return {};
}

std::string expand_user(std::string_view p, const char* home_value, UnknownHome policy) {
  if (p.empty() || p.front() != '~') return std::string(p);
  std::size_t end = p.find('/', 1);
  if (end == std::string_view::npos) end = p.size();
  auto unknown = [&]() -> std::string {
    if (policy == UnknownHome::Fail) {
      throw std::runtime_error("cannot determine the home directory of " + std::string(p.substr(0, end)));
    }
    return std::string(p);
  };
  std::string home;
  if (end == 1) {
    if (home_value != nullptr) {
      home = home_value;
    } else {
      const struct passwd* pw = ::getpwuid(::getuid());
      if (pw == nullptr || pw->pw_dir == nullptr) return unknown();
      home = pw->pw_dir;
    }
  } else {
    std::string user(p.substr(1, end - 1));
    if (user.find('\0') != std::string::npos) return unknown();
    const struct passwd* pw = ::getpwnam(user.c_str());
    if (pw == nullptr || pw->pw_dir == nullptr) return unknown();
    home = pw->pw_dir;
  }
  while (!home.empty() && home.back() == '/') home.pop_back();
  std::string out = home + std::string(p.substr(end));
  return out.empty() ? "/" : out;
}

namespace {

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> which(std::string_view name, const char* search_path) {
  if (name.empty()) return std::nullopt;
  std::string cmd(name);
  if (cmd.find('/') != std::string::npos) {
    if (is_executable_file(cmd)) return fs::path(cmd);
    return std::nullopt;
  }
  std::string search;
  if (search_path != nullptr) {
    search = search_path;
  } else {
    std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n > 0) {
      search.resize(n);
      ::confstr(_CS_PATH, search.data(), n);
      search.resize(n - 1);
    }
    if (search.empty()) search = "/bin:/usr/bin";
  }
  if (search.empty()) return std::nullopt;
  std::vector<std::string> tried;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = search.find(':', i);
    if (j == std::string::npos) j = search.size();
    std::string dir = search.substr(i, j - i);  // empty: the working directory
    bool dup = false;
    for (const auto& t : tried) dup = dup || t == dir;
    if (!dup) {
      tried.push_back(dir);
      std::string candidate = dir.empty() ? cmd : dir + (dir.back() == '/' ? "" : "/") + cmd;
      if (is_executable_file(candidate)) return fs::path(candidate);
    }
    if (j == search.size()) break;
    i = j + 1;
  }
  return std::nullopt;
}

}  // namespace quorvel::paths
