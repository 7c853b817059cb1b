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

// The most bytes the search keeps of the paths it has tried that the
// call's tree could not walk (links that loop), and what one costs beside
// its text, roughly.
constexpr std::size_t kTriedBytes = std::size_t{16} << 20;
constexpr std::size_t kTriedEntryBytes = 64;

// The search for the data directory: the first candidate X/.ferrule that
// holds the log, X each target and then each of its ancestors.
class DataDirSearch {
 public:
  DataDirSearch(PathTree& tree, std::size_t* tests) : tree_(tree), tests_(tests) {}

  // The search from `path` (resolved), which the tree walked when `walked`.
  std::optional<std::string> from(std::string_view path, bool walked) {
    if (!walked) return up_text(std::string(path));
    // The tree knows the directories the walk went through: what lies
    // below the deepest of them is the part it took as written.
    const PathTree::Node dir = tree_.deepest_directory(path);
    const std::size_t base = tree_.path_size(dir) + (dir == PathTree::kRoot ? 0 : 1);
    // Below it, a candidate below a name the walk found absent or no
    // directory is absent too (the system's look-up fails there first),
    // unless the whole candidate is too long for the system, which it says
    // first: no test is made. Another failure of that name (not
    // searchable, too long a name) is the test's to report.
    if (path.size() > base) {
      const std::string_view tail = path.substr(base);
      const std::size_t first = std::min(tail.find('/'), tail.size());
      const bool absent = tree_.entry(PathTree::Place{dir, std::string(tail.substr(0, first))}) ==
                          paths::Entry::NotDirectory;
      for (std::size_t end = tail.size();;) {
        if (!absent || base + end + kCandidateTail >= PATH_MAX) {
          if (holds_log(path.substr(0, base + end))) return join_path(std::string(path.substr(0, base + end)), kName);
        }
        if (end == first) break;
        end = tail.rfind('/', end - 1);
      }
    }
    return up_tree(dir);
  }

  // The search from the working directory, as the system reports it.
  std::optional<std::string> from_working_directory() {
    const PathTree::Place* cwd = tree_.working_directory();
    if (cwd != nullptr && cwd->tail.empty()) return up_tree(cwd->dir);
    return up_text(fs::current_path().native());
  }

 private:
  // "/.ferrule/chat_action_graph.json" after a candidate's directory.
  static constexpr std::size_t kCandidateTail = 1 + kDataDirName.size() + 1 + kActionLogName.size();

  inline static const std::string kName{kDataDirName};

  // Made once, however long `dir` (a candidate may be megabytes long).
  bool holds_log(std::string_view dir) {
    if (tests_ != nullptr) ++*tests_;
    std::string candidate;
    candidate.reserve(dir.size() + kCandidateTail);
    candidate += dir;
    if (candidate.back() != '/') candidate += '/';
    candidate += kDataDirName;
    candidate += '/';
    candidate += kActionLogName;
    return paths::exists_or_throw(candidate);
  }

  // From the directory `n` up, each directory tried once per call: one
  // tried before had all its ancestors tried after it.
  std::optional<std::string> up_tree(PathTree::Node n) {
    for (; tree_.mark(n); n = tree_.parent(n)) {
      std::string dir = tree_.path(PathTree::Place{n, {}});
      if (holds_log(dir)) return join_path(dir, kName);
      if (n == PathTree::kRoot) break;
    }
    return std::nullopt;
  }

  // The same for a path the tree could not walk (its links loop), by its
  // text: the texts tried are kept up to a budget, past which they are
  // forgotten and a text tried again costs its test again.
  std::optional<std::string> up_text(std::string dir) {
    for (;;) {
      if (tried_bytes_ > kTriedBytes) {
        tried_.clear();
        tried_bytes_ = 0;
      }
      const std::size_t cost = kTriedEntryBytes + dir.size();
      if (!tried_.insert(dir).second) break;
      tried_bytes_ += cost;
      if (holds_log(dir)) return join_path(dir, kName);
      std::string up = parent_path(dir);
      if (up == dir) break;
      dir = std::move(up);
    }
    return std::nullopt;
  }

  PathTree& tree_;
  std::size_t* tests_;
  std::unordered_set<std::string> tried_;
  std::size_t tried_bytes_ = 0;
};

}  // namespace

std::optional<std::string> find_data_dir(const NormalTargets& targets, const char* fer_data_dir,
                                         std::size_t* tests) {
  if (fer_data_dir != nullptr && *fer_data_dir != '\0') return form_path(fer_data_dir);
  // Any target that failed fails the search, even after targets that
  // would find the log.
  if (const std::exception_ptr error = targets.first_error()) std::rethrow_exception(error);
  // A command may name millions of targets, or one target millions of
  // times: each distinct text was resolved once, and each directory is
  // tried once; a candidate below a name that is absent costs no test.
  DataDirSearch search(*targets.known, tests);
  for (NormalTargets::Cursor c(targets); c.next();) {
    if (std::optional<std::string> found = search.from(c.path(), targets.walked(c.index()))) return found;
  }
  return search.from_working_directory();
}

namespace {

// `formed` with a leading "~" expanded and resolved, through `tree` when
// given, as the file name it gives (texts.h: a name that names no file
// holds a NUL and fails). A text that cannot be expanded or resolved is
// kept as formed, with the error.
NormalPath normalize_formed(std::string formed, const char* home, PathTree* tree) {
  if (std::string named; file_name(formed, named)) formed = std::move(named);  // what the file system knows it by
  NormalPath out;
  try {
    std::string expanded;
    if (formed.front() == '~') expanded = paths::expand_user(formed, home, paths::UnknownHome::Fail);
    const std::string& text = formed.front() == '~' ? expanded : formed;  // not copied: it may be megabytes
    out.path = tree != nullptr ? tree->resolve(text, &out.entry, &out.walked)
                               : paths::resolve_text(text, &out.entry);
    out.resolved = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const paths::WorkExhausted&) {
    throw;  // the call is let through, not weighed on a target taken as written
  } catch (const std::exception&) {
    out.path = std::move(formed);
    out.error = std::current_exception();
  }
  return out;
}

}  // namespace

NormalPath normalize(std::string_view raw, const char* home, PathTree* tree) {
  return normalize_formed(form_path(raw), home, tree);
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
    path_ = targets_->again_path(k_);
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

std::string NormalTargets::again_path(std::size_t k) const {
  ++normalised_again_;
  return normalize(again_->text(k), home_, known.get()).path;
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
  info_.push_back(static_cast<std::uint8_t>((p.resolved ? kResolved : 0) | (p.walked ? kWalked : 0) |
                                            (static_cast<std::uint8_t>(p.entry) & kEntryMask)));
  if (again_) {
    again_sizes_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(p.path.size(), UINT32_MAX)));
    return;
  }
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
  PathTree& tree = *out.known;  // targets share their directories and links
  for (std::size_t k = 0; k < targets.distinct(); ++k) {
    NormalPath p = normalize(targets.text(k), home, &tree);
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
