// Data-directory search and path normalisation over the shared path layer:
// resolution never needs the path to exist, and only absence counts as
// "not there" (any other failure of an existence test is an error).
#include "quorvel/revertward/locate.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/listed_tree.h"
#include "quorvel/revertward/text_index.h"
#include "quorvel/revertward/texts.h"

namespace quorvel::revertward {

namespace fs = std::filesystem;

std::string form_path(std::string_view text) {
  return paths::normalise_keep_dotdot(text, paths::DoubleSlash::Keep);
}

namespace {

std::string_view parent_path_view(std::string_view formed) {
  if (formed == "/" || formed == "//") return formed;
  const std::size_t slash = formed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  if (slash == 1 && formed[0] == '/') return "//";
  return formed.substr(0, slash);
}

}  // namespace

std::string parent_path(const std::string& formed) { return std::string(parent_path_view(formed)); }

std::string join_path(const std::string& base, const std::string& rel) {
  if (!rel.empty() && rel.front() == '/') return rel;
  if (rel == ".") return base;
  if (base == ".") return rel;
  return base.back() == '/' ? base + rel : base + "/" + rel;
}

std::optional<std::string> find_data_dir(const std::vector<std::string>& targets,
                                         const char* fer_data_dir, const char* home) {
  if (fer_data_dir != nullptr && *fer_data_dir != '\0') return form_path(fer_data_dir);
  return find_data_dir(normal_targets(targets, home), nullptr);
}

namespace {

// The most bytes the search keeps of the directories it has tried, and
// what one costs beside its text, roughly.
constexpr std::size_t kTriedBytes = std::size_t{16} << 20;
constexpr std::size_t kTriedEntryBytes = 64;

}  // namespace

std::optional<std::string> find_data_dir(const NormalTargets& targets, const char* fer_data_dir) {
  if (fer_data_dir != nullptr && *fer_data_dir != '\0') return form_path(fer_data_dir);
  // Any target that failed fails the search, even after targets that
  // would find the log.
  if (const std::exception_ptr error = targets.first_error()) std::rethrow_exception(error);
  // A command may name millions of targets, or one target millions of
  // times: each distinct text was resolved once, and each directory is
  // tried once while the search remembers it. A directory tried before had
  // all its ancestors tried after it (and one tried again has the same
  // answer).
  const std::string log_name(kActionLogName);
  const std::string data_dir_name(kDataDirName);
  // What tried the directories cost is bounded: past the budget they are
  // forgotten, and a directory tried again only costs its test again.
  std::unordered_set<std::string> tried;
  std::size_t tried_bytes = 0;
  auto search_up = [&](std::string dir) -> std::optional<std::string> {
    for (;;) {
      if (tried_bytes > kTriedBytes) {
        tried.clear();
        tried_bytes = 0;
      }
      const std::size_t cost = kTriedEntryBytes + dir.size();
      if (!tried.insert(dir).second) break;
      tried_bytes += cost;
      std::string candidate = join_path(dir, data_dir_name);
      if (paths::exists_or_throw(candidate + "/" + log_name)) return candidate;
      std::string up = parent_path(dir);
      if (up == dir) break;
      dir = std::move(up);
    }
    return std::nullopt;
  };
  std::string last_parent;  // where the search of the target before started, when not at the target itself
  for (NormalTargets::Cursor c(targets); c.next();) {
    const std::size_t k = c.index();
    const std::string_view path = c.path();
    // Nothing lies below a path that is absent or no directory, so the
    // test of its own candidate would say "absent" (ENOENT or ENOTDIR, the
    // lookup failing where the path's own did): the search starts at its
    // parent, and a million file targets in one directory cost no test
    // each. Not where the candidate's length alone would fail the test.
    if (targets.entry(k) == paths::Entry::NotDirectory &&
        path.size() + data_dir_name.size() + log_name.size() + 2 < std::size_t{PATH_MAX}) {
      const std::string_view parent = parent_path_view(path);
      if (parent == last_parent) continue;  // tried, with all its ancestors
      last_parent.assign(parent);
      if (std::optional<std::string> found = search_up(last_parent)) return found;
      continue;
    }
    if (std::optional<std::string> found = search_up(std::string(path))) return found;
  }
  return search_up(fs::current_path().native());  // as the system reports it
}

namespace {

// `formed` with a leading "~" expanded and resolved: from what `listed`
// knows of the directories on the way when it can tell (no link there),
// else by resolution itself, as the file name it gives (texts.h: a name
// that names no file holds a NUL and fails). A text that cannot be
// expanded or resolved is kept as formed, with the error.
NormalPath normalize_formed(std::string formed, const char* home, paths::ResolveCache* cache,
                            ListedTree* listed) {
  if (std::string named; file_name(formed, named)) formed = std::move(named);  // what the file system knows it by
  NormalPath out;
  try {
    std::string expanded =
        formed.front() == '~' ? paths::expand_user(formed, home, paths::UnknownHome::Fail) : formed;
    if (listed != nullptr && cache != nullptr && expanded.find('\0') == std::string::npos) {
      std::string_view base;
      if (expanded.front() != '/') {
        if (!cache->cwd) cache->cwd = fs::current_path().native();
        base = *cache->cwd;
      }
      bool directory = false;
      if (const std::optional<std::string_view> plain = listed->plain_view(base, expanded, &directory)) {
        out.path = *plain;
        out.resolved = true;
        out.entry = directory ? paths::Entry::Directory : paths::Entry::NotDirectory;
        return out;
      }
    }
    out.path = paths::resolve_text(expanded, cache, &out.entry);
    out.resolved = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    out.path = std::move(formed);
    out.error = std::current_exception();
  }
  return out;
}

}  // namespace

NormalPath normalize(std::string_view raw, const char* home, paths::ResolveCache* cache) {
  return normalize_formed(form_path(raw), home, cache, nullptr);
}

NormalPath normalize(std::string_view raw, const char* home, paths::ResolveCache& cache, ListedTree& listed) {
  return normalize_formed(form_path(raw), home, &cache, &listed);
}

namespace {

void put_count(std::string& out, std::size_t n) {
  for (; n >= 0x80; n >>= 7) out += static_cast<char>((n & 0x7f) | 0x80);
  out += static_cast<char>(n);
}

std::size_t take_count(const std::string& in, std::size_t& at) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

}  // namespace

bool NormalTargets::Cursor::next() {
  if (k_ == targets_->size()) return false;
  if (k_ >= targets_->coded_count_) {
    KnownPaths& known = *targets_->known;
    path_ = normalize(targets_->again_->text(k_), targets_->home_, known.cache, known.listed).path;
    ++k_;
    return true;
  }
  const std::size_t shared = take_count(targets_->coded_, at_);
  const std::size_t own = take_count(targets_->coded_, at_);
  path_.resize(shared);
  path_.append(targets_->coded_, at_, own);
  at_ += own;
  ++k_;
  return true;
}

NormalPath NormalTargets::at(std::size_t k) const {
  Cursor c(*this);
  while (c.next() && c.index() < k) {
  }
  NormalPath p;
  p.path = c.path();
  p.resolved = resolved(k);
  p.entry = entry(k);
  const auto it = std::lower_bound(errors_.begin(), errors_.end(), k,
                                   [](const auto& e, std::size_t n) { return e.first < n; });
  if (it != errors_.end() && it->first == k) p.error = it->second;
  return p;
}

void NormalTargets::add(NormalPath&& p) {
  if (p.error) errors_.emplace_back(static_cast<std::uint32_t>(info_.size()), std::move(p.error));
  info_.push_back(static_cast<std::uint8_t>((p.resolved ? kResolved : 0) |
                                            (static_cast<std::uint8_t>(p.entry) & kEntryMask)));
  if (again_) return;
  ++coded_count_;
  const std::size_t shared =
      static_cast<std::size_t>(std::mismatch(last_.begin(), last_.end(), p.path.begin(), p.path.end()).first -
                               last_.begin());
  put_count(coded_, shared);
  put_count(coded_, p.path.size() - shared);
  coded_.append(p.path, shared);
  last_ = std::move(p.path);
}

void NormalTargets::reserve(std::size_t paths, std::size_t bytes) {
  info_.reserve(paths);
  coded_.reserve(bytes);
}

NormalTargets normal_targets(TargetList targets, const char* home, std::size_t coded_budget) {
  NormalTargets out;
  out.order = std::move(targets.order);
  out.home_ = home;
  // Room for the paths at once when each adds about its own text to the
  // one before (pages never written cost nothing).
  out.reserve(targets.distinct(), targets.texts.size() + targets.distinct() * 3);
  KnownPaths& known = *out.known;  // targets share their directories and links
  for (std::size_t k = 0; k < targets.distinct(); ++k) {
    NormalPath p = normalize(targets.text(k), home, known.cache, known.listed);
    if (!out.again_ && out.coded_.size() + p.path.size() + 20 > coded_budget) {
      out.again_.emplace();  // the texts are moved in below
      std::string().swap(out.last_);
    }
    out.add(std::move(p));
  }
  if (out.again_) *out.again_ = std::move(targets);
  return out;
}

NormalTargets normal_targets(const std::vector<std::string>& targets, const char* home, std::size_t coded_budget) {
  TargetList list;
  TextIndex seen(targets.size());
  for (const std::string& t : targets) {
    list.order.push_back(static_cast<std::uint32_t>(list.add(seen, t).first));
  }
  return normal_targets(std::move(list), home, coded_budget);
}

}  // namespace quorvel::revertward
