// The filter of a log's keys: the targets' paths indexed once (file
// targets by their keyed hashes, directory targets as a tree of their
// components), each key walked once and matched against all of them.
#include "quorvel/revertward/target_filter.h"

#include <algorithm>
#include <optional>
#include <string>

#include "quorvel/revertward/key_paths_internal.h"
#include "quorvel/revertward/text_index.h"

namespace quorvel::revertward {

using target_index::DirectorySet;
using target_index::KeyPaths;

struct TargetFilter::Index {
  Index(const std::string& root, std::shared_ptr<PathTree> known) : keys(root, std::move(known)) {}
  std::optional<NormalTargets> owned;  // when the filter normalised the targets itself
  // File targets as normalised, known by their keyed hash alone: a key
  // taken for one by a hash that only matches costs a record kept, never a
  // verdict, since the selection compares the paths themselves.
  TextFingerprints files;
  // File targets past the coded budget by their paths' sizes, not yet
  // fingerprinted (kRead once they are).
  static constexpr std::uint32_t kRead = ~std::uint32_t(0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> unread;
  const NormalTargets* targets = nullptr;
  DirectorySet directories;
  KeyPaths keys;

  void add(const NormalTargets& normal) {
    targets = &normal;
    files = TextFingerprints(normal.coded());
    // A key's path longer than every target can equal none, and the
    // directories that hold it hold its leading part too.
    std::size_t longest = 0;
    normal.for_each_sized([&](std::size_t k, std::size_t size, auto&& text) {
      longest = std::max(longest, size);
      if (normal.directory(k)) {
        directories.add(text());
      } else if (k < normal.coded()) {
        files.insert(text());
      } else {
        // Past the budget a path is normalised again to be read: it is
        // known by its size until a key of that size asks for it.
        unread.emplace_back(static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)),
                            static_cast<std::uint32_t>(k));
      }
    });
    std::sort(unread.begin(), unread.end());
    keys.set_cap(longest);
  }
  bool is_file_target(std::string_view p) {
    // The file targets of the size of `p` not yet read, read once.
    if (unread.empty()) return files.contains(p);
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(p.size(), UINT32_MAX));
    const auto at = std::lower_bound(unread.begin(), unread.end(), std::pair<std::uint32_t, std::uint32_t>(size, 0));
    if (at != unread.end() && at->first == size && at->second != kRead) {  // a group is read all at once
      for (auto it = at; it != unread.end() && it->first == size; ++it) {
        files.insert(targets->again_path(it->second));
        it->second = kRead;
      }
    }
    return files.contains(p);
  }
  bool within_directory(std::string_view p) const {
    bool within = false;
    directories.for_each_holding(p, [&within](std::size_t) { within = true; });
    return within;
  }

  // Paths taken by the records made so far, file targets' and those within
  // directory targets alike: their texts end to end, with where each ends.
  std::string taken_text;
  std::vector<std::size_t> taken_ends;
  TextIndex taken;
  std::size_t taken_bytes = 0;
  std::size_t taken_budget = kTakenBytes;
  std::string_view taken_path(std::size_t n) const {
    const std::size_t from = n == 0 ? 0 : taken_ends[n - 1];
    return std::string_view(taken_text).substr(from, taken_ends[n] - from);
  }
  // What the key last answered true by first_spelling() would take.
  bool pending = false;
  std::string pending_path;
};

TargetFilter::TargetFilter(const std::vector<std::string>& targets, const std::string& project_root,
                           const char* home)
{
  NormalTargets normal = normal_targets(targets, home);
  index_ = std::make_unique<Index>(project_root, normal.known);
  index_->owned = std::move(normal);
  index_->add(*index_->owned);
}

TargetFilter::TargetFilter(const NormalTargets& targets, const std::string& project_root)
    : index_(std::make_unique<Index>(project_root, targets.known)) {
  index_->add(targets);
}

TargetFilter::~TargetFilter() = default;

std::size_t TargetFilter::resolved_keys() const { return index_->keys.resolved(); }

std::size_t TargetFilter::links_expanded() const { return index_->keys.tree().expansions(); }

bool TargetFilter::operator()(std::string_view key) {
  Index& x = *index_;
  if (x.files.size() == 0 && x.directories.empty()) return false;
  const std::string_view p = x.keys.path(key);
  if (!x.keys.longer() && x.is_file_target(p)) return true;
  return x.within_directory(p);
}

bool TargetFilter::first_spelling(std::string_view key) {
  Index& x = *index_;
  x.pending = false;
  if (x.files.size() == 0 && x.directories.empty()) return false;
  const std::string_view p = x.keys.path(key);
  // A path known only in part takes nothing and is refused by nothing:
  // another key's whole path cannot be shown equal to it.
  const bool whole = !x.keys.longer();
  if (!(whole && x.is_file_target(p)) && !x.within_directory(p)) return false;
  if (whole) {
    if (x.taken.find(p, [&x](std::size_t n) { return x.taken_path(n); }) != TextIndex::kNone) return false;
    x.pending = true;
    x.pending_path.assign(p);
  }
  return true;
}

void TargetFilter::take() {
  Index& x = *index_;
  if (!x.pending) return;
  x.pending = false;
  // The text, its end and about two slots of the table.
  const std::size_t cost = x.pending_path.size() + sizeof(std::size_t) + 24;
  if (x.taken_bytes + cost > x.taken_budget) return;  // not taken: later spellings keep records
  x.taken_bytes += cost;
  x.taken_text += x.pending_path;
  x.taken_ends.push_back(x.taken_text.size());
  x.taken.insert(x.pending_path, x.taken_ends.size() - 1, [&x](std::size_t n) { return x.taken_path(n); });
}

void TargetFilter::forget_taken() {
  Index& x = *index_;
  if (!x.taken_ends.empty()) {
    x.taken = TextIndex();
    std::string().swap(x.taken_text);
    std::vector<std::size_t>().swap(x.taken_ends);
    x.taken_bytes = 0;
  }
  x.pending = false;
}

void TargetFilter::set_taken_bytes_for_testing(std::size_t bytes) { index_->taken_budget = bytes; }

std::size_t TargetFilter::taken_paths() const { return index_->taken_ends.size(); }

}  // namespace quorvel::revertward
