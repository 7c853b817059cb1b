// Scoring the action log and picking the targets at risk. Resolutions are
// memoised for the run (the file system is taken not to change while the
// hook runs): each key is resolved once however many targets are compared
// with it, each directory on the way is examined once for all keys below
// it, and each distinct target text is normalised once. A command can name
// millions of targets, so no step compares every target with every key:
// targets and keys meet through hash look-ups.
#include "quorvel/revertward/attention.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/revertward/listed_tree.h"
#include "quorvel/revertward/locate.h"
#include "quorvel/revertward/text_index.h"
#include "quorvel/revertward/texts.h"

namespace quorvel::revertward {

Attention::Slot& Attention::slot(std::string_view path, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.id == 0) return s;
    if (s.hash != hash) continue;
    const std::size_t n = (s.id & ~kRefused) - 1;
    if ((s.id & kRefused ? std::string_view(refused_[n]) : std::string_view(entries_[n].path)) == path) return s;
  }
}

void Attention::add(Slot& at, std::uint64_t hash, std::size_t id) {
  at = {hash, id};
  if (++used_ * 2 <= slots_.size()) return;
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].id != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

AttentionRecord* Attention::at_if(std::string_view path, const std::function<bool(std::string_view)>& keep) {
  const std::uint64_t hash = hash_text(path);
  Slot& s = slot(path, hash);
  if (s.id != 0) return s.id & kRefused ? nullptr : &entries_[s.id - 1].record;
  if (keep && !keep(path)) {
    // Only what fits: one long name must not take the bound many times over.
    const std::size_t cost = sizeof(std::string) + path.size() + 2 * sizeof(Slot);
    if (refused_bytes_ + cost <= kRefusedBytes) {
      refused_bytes_ += cost;
      refused_.emplace_back(path);
      add(s, hash, kRefused | refused_.size());
    }
    return nullptr;
  }
  entries_.push_back({std::string(path), {}});
  add(s, hash, entries_.size());
  return &entries_.back().record;
}

AttentionRecord& Attention::at(std::string_view path) { return *at_if(path, {}); }

bool Attention::contains(std::string_view path) { return slot(path, hash_text(path)).id != 0; }

bool is_empty_value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return !v.as_bool();
    case json::Kind::Int: return v.as_int() == 0;
    case json::Kind::Float: return v.as_double() == 0.0;
    case json::Kind::String: return v.as_string().empty();
    case json::Kind::Array: return v.as_array().empty();
    case json::Kind::Object: return v.as_object().empty();
  }
  return false;
}

namespace {

constexpr __int128 kInt64Span = __int128(1) << 63;

// A decimal integer written as text, the way int() reads one.
std::optional<std::int64_t> parse_int_text(std::string_view s) {
  s = text::strip(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  __int128 value = 0;
  bool digits = false;         // at least one digit seen
  bool after_underscore = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t cp = text::next_cp(s, pos);
    if (cp == U'_') {
      if (!digits || after_underscore) return std::nullopt;
      after_underscore = true;
      continue;
    }
    const int d = text::decimal_value(cp);
    if (d < 0) return std::nullopt;
    if (value <= kInt64Span) value = value * 10 + d;  // past the span stays past it
    digits = true;
    after_underscore = false;
  }
  if (!digits || after_underscore) return std::nullopt;
  if (negative) value = -value;
  if (value < -kInt64Span || value >= kInt64Span) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

const KindWeight* kind_weight(std::string_view kind) {
  for (const KindWeight& k : KIND_WEIGHT) {
    if (kind == k.kind) return &k;
  }
  return nullptr;
}

const KindWeight* kind_weight(const json::Value* kind) {
  if (kind == nullptr || !kind->is_string()) return nullptr;
  return kind_weight(kind->as_string());
}

// One counted action of `file` at time `ts`: both readers add it here, so
// their scores are summed in the same order with the same rounding.
void count_action(AttentionRecord& rec, const KindWeight& kind, std::int64_t ts, std::int64_t now) {
  const __int128 age = std::max<__int128>(0, __int128(now) - ts);
  const double decay = std::pow(2.0, -static_cast<double>(age) / kHalfLifeSeconds);
  rec.score += static_cast<double>(kind.weight) * decay;
  ++(kind.is_edit ? rec.edits : rec.reads);
  rec.last_ts = std::max(rec.last_ts, ts);
}

// The non-empty `file` text of an action's payload, or null.
const std::string* action_file(const json::Value& action) {
  const json::Value* payload = action.get("payload");
  if (payload == nullptr || !payload->is_object()) return nullptr;
  const json::Value* file = payload->get("file");
  if (file == nullptr || !file->is_string() || file->as_string().empty()) return nullptr;
  return &file->as_string();
}

}  // namespace

std::optional<std::int64_t> action_time(const json::Value* ts) {
  if (ts == nullptr || is_empty_value(*ts)) return 0;
  switch (ts->kind()) {
    case json::Kind::Bool: return 1;
    case json::Kind::Int: return ts->as_int();
    case json::Kind::Float: {
      const double whole = std::trunc(ts->as_double());
      // The range check also refuses infinities and not-a-number.
      if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
      return static_cast<std::int64_t>(whole);
    }
    case json::Kind::String: return parse_int_text(ts->as_string());
    default: return std::nullopt;
  }
}

Attention score_actions(const json::Value& log, std::int64_t now) {
  Attention attention;
  const json::Value* actions = log.get("actions");
  if (actions == nullptr || !actions->is_array()) return attention;
  for (const json::Value& action : actions->as_array()) {
    if (!action.is_object()) continue;
    const KindWeight* kind = kind_weight(action.get("kind"));
    if (kind == nullptr) continue;
    const std::string* file = action_file(action);
    if (file == nullptr) continue;
    const std::optional<std::int64_t> ts = action_time(action.get("ts"));
    if (!ts) continue;
    count_action(attention.at(*file), *kind, *ts, now);
  }
  return attention;
}

namespace {

using json::Event;

// After a member's Key or at a list element: whether the value just begun
// by `e` is a container, which is then consumed to its end. True when that
// container was empty.
bool skip_if_container(json::EventReader& in, Event e, bool* empty = nullptr) {
  if (e != Event::BeginObject && e != Event::BeginArray) return false;
  const bool was_empty = in.skip_container();
  if (empty != nullptr) *empty = was_empty;
  return true;
}

// An action's time from the events of its `ts` value (`e` the first), as
// action_time reads the same value.
std::optional<std::int64_t> streamed_time(json::EventReader& in, Event e) {
  switch (e) {
    case Event::Number: {
      if (std::int64_t i = 0; in.int_value(i)) return i;
      const json::Value v = in.number();
      return action_time(&v);
    }
    case Event::String: {
      const json::Value v{std::string(in.text())};
      return action_time(&v);
    }
    case Event::Bool: return in.boolean() ? 1 : 0;
    case Event::Null: return 0;
    default: {
      bool empty = false;
      skip_if_container(in, e, &empty);
      if (empty) return 0;  // an empty list or object counts as absent
      return std::nullopt;
    }
  }
}

// Which members of an action the scoring reads.
enum class ActionKey { Kind, Ts, Payload, Other };

ActionKey action_key(std::string_view key) {
  if (key == "kind") return ActionKey::Kind;
  if (key == "ts") return ActionKey::Ts;
  if (key == "payload") return ActionKey::Payload;
  return ActionKey::Other;
}

// A file text longer than this is judged where the reader holds it.
constexpr std::size_t kHeldFileBytes = std::size_t{64} << 10;

// Which file texts get a record in a streamed reading: those a plain
// predicate keeps, or, with a TargetFilter, the first spelling of each
// path it keeps. A text is judged when it is new to the table; with the
// filter, its path is taken only once its record is made.
class Keeper {
 public:
  explicit Keeper(const std::function<bool(std::string_view)>& keep) : keep_(keep) {}
  explicit Keeper(TargetFilter& filter)
      : filter_(&filter),
        keep_([this](std::string_view text) {
          if (!filter_->first_spelling(text)) return false;
          filter_->take();  // the table makes the record at once
          return true;
        }),
        judged_([this](std::string_view) {
          filter_->take();
          return true;
        }) {}
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  explicit operator bool() const { return static_cast<bool>(keep_); }
  // Asked of a text new to the table; its record, when kept, is made at once.
  const std::function<bool(std::string_view)>& keep() const { return keep_; }
  // Asked of a long text while the reader holds it: whether to keep it,
  // its record made (or not) when the action ends, through judged().
  bool judge(std::string_view text) { return filter_ != nullptr ? filter_->first_spelling(text) : keep_(text); }
  // For the record of the text judge() kept last.
  const std::function<bool(std::string_view)>& judged() const { return judged_; }
  // The records were dropped.
  void forget() {
    if (filter_ != nullptr) filter_->forget_taken();
  }

 private:
  TargetFilter* filter_ = nullptr;
  std::function<bool(std::string_view)> keep_;
  std::function<bool(std::string_view)> judged_;  // empty for a plain predicate: no question
};

// One element of `actions` that is an object, from just after its opening:
// its members are taken as the document would hold them (the last of a
// repeated key counts), then it is counted or skipped as score_actions
// would. `file` is room for the payload's file text.
void stream_action(json::EventReader& in, Attention& attention, std::int64_t now, Keeper& keep,
                   std::string& file) {
  const KindWeight* kind = nullptr;
  std::optional<std::int64_t> ts = 0;  // missing: 0
  // A time written as a small integer is always valid: it is kept as
  // written and read only when the action counts, since most actions of a
  // long log are of files that no target takes.
  char digits[20];
  std::size_t digit_count = 0;
  bool has_file = false;
  // A long file text new to the table is judged while the reader holds it,
  // and copied out only when it is kept: a refused one is then held once.
  bool judged = false;
  bool refused = false;
  for (Event e = in.next(); e != Event::EndObject; e = in.next()) {
    const ActionKey key = action_key(in.text());
    if (key == ActionKey::Other) {
      in.skip_value();  // a value of any length, never held
      continue;
    }
    e = in.next();
    switch (key) {
      case ActionKey::Kind:
        kind = e == Event::String ? kind_weight(in.text()) : nullptr;
        skip_if_container(in, e);
        break;
      case ActionKey::Ts:
        digit_count = 0;
        if (e == Event::Number) {
          const std::string_view text = in.small_int_text();
          digit_count = text.copy(digits, sizeof digits);
        }
        if (digit_count == 0) ts = streamed_time(in, e);
        break;
      case ActionKey::Payload:
        has_file = judged = refused = false;
        if (e != Event::BeginObject) {
          skip_if_container(in, e);
          break;
        }
        for (Event m = in.next(); m != Event::EndObject; m = in.next()) {
          if (in.text() != "file") {
            in.skip_value();
            continue;
          }
          m = in.next();
          has_file = m == Event::String && !in.text().empty();
          judged = refused = false;
          if (has_file && in.text().size() > kHeldFileBytes && keep && !attention.contains(in.text())) {
            judged = true;
            refused = !keep.judge(in.text());
          }
          if (has_file && !refused) file.assign(in.text());
          skip_if_container(in, m);
        }
        break;
      case ActionKey::Other:
        break;
    }
  }
  if (kind == nullptr || !has_file || refused || (digit_count == 0 && !ts)) return;
  AttentionRecord* rec = attention.at_if(file, judged ? keep.judged() : keep.keep());
  if (rec == nullptr) return;
  if (digit_count != 0) {
    const bool negative = digits[0] == '-';
    std::int64_t v = 0;
    for (std::size_t i = negative; i < digit_count; ++i) v = v * 10 + (digits[i] - '0');
    ts = negative ? -v : v;
  }
  count_action(*rec, *kind, *ts, now);
}

}  // namespace

namespace {

std::optional<Attention> score_log(json::EventReader& in, std::int64_t now, Keeper& keep) {
  in.set_lone_surrogates(document_options().lone_surrogates);  // as the document is read
  try {
    if (in.next() != Event::BeginObject) return std::nullopt;
    Attention attention;
    std::string file;
    for (Event e = in.next(); e != Event::EndObject; e = in.next()) {
      if (in.text() != "actions") {
        in.skip_value();
        continue;
      }
      e = in.next();
      // A repeated `actions` replaces the earlier one, as in the document.
      attention = Attention();
      keep.forget();
      if (e != Event::BeginArray) {
        skip_if_container(in, e);
        continue;
      }
      for (Event a = in.next_unheld(); a != Event::EndArray; a = in.next_unheld()) {
        if (a == Event::BeginObject) {
          stream_action(in, attention, now, keep, file);
        } else {
          skip_if_container(in, a);
        }
      }
    }
    if (in.next() != Event::End) return std::nullopt;  // not reached: next() throws first
    return attention;
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Attention> score_log(json::EventReader& in, std::int64_t now,
                                   const std::function<bool(std::string_view)>& keep) {
  Keeper keeper(keep);
  return score_log(in, now, keeper);
}

std::optional<Attention> score_log(json::EventReader& in, std::int64_t now,
                                   TargetFilter& filter) {
  Keeper keeper(filter);
  return score_log(in, now, keeper);
}

// Outside the unnamed namespace: TargetFilter's index holds one.
namespace target_index {

// Directories looked up by the paths inside them: a path is matched against
// all of them by walking its own components down a tree of the
// directories' components, one look-up a component, never by a comparison
// with each directory (nor by a look-up of each of its leading parts
// whole, which nested directories would make cost its length squared).
class DirectorySet {
 public:
  // The number of `dir`, added unless it is there already under the same
  // components.
  std::size_t add(std::string_view dir) {
    std::size_t node = start(dir);
    for_each_component(dir, [&](std::string_view name) {
      const auto it = children_.find(Child{node, name});
      if (it != children_.end()) {
        node = it->second;
        return true;
      }
      names_.emplace_back(name);
      nodes_.push_back({});
      children_.emplace(Child{node, names_.back()}, nodes_.size() - 1);
      node = nodes_.size() - 1;
      return true;
    });
    memo_.valid = false;
    if (nodes_[node].dir == kNone) nodes_[node].dir = count_++;
    return nodes_[node].dir;
  }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // Calls `f` with the number of each directory that `p` lies within, as
  // paths::is_within judges it, the outermost first.
  template <class F>
  void for_each_holding(std::string_view p, F&& f) const {
    if (count_ == 0) return;
    // "/" holds every absolute path and "" every relative one (the roots
    // of the tree; the directories of a call are resolved, so absolute);
    // the components of a path then match those of the directories above
    // it, each run of separators one.
    // Keys come many to a directory: the walk of the last one's directory
    // is kept, and a key in the same one walks only its own last name.
    const std::size_t cut = p.rfind('/');
    const std::string_view head = cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
    if (!memo_.valid || head != memo_.head) {
      memo_.valid = true;
      memo_.head.assign(head);
      memo_.holding.clear();
      std::size_t node = start(p);
      if (nodes_[node].dir != kNone) memo_.holding.push_back(nodes_[node].dir);
      for_each_component(head, [&](std::string_view name) {
        const auto it = children_.find(Child{node, name});
        node = it == children_.end() ? kNone : it->second;
        if (node != kNone && nodes_[node].dir != kNone) memo_.holding.push_back(nodes_[node].dir);
        return node != kNone;
      });
      memo_.node = node;
    }
    for (const std::size_t d : memo_.holding) f(d);
    const std::string_view name = p.substr(head.size());
    if (memo_.node == kNone || name.empty()) return;
    if (const auto it = children_.find(Child{memo_.node, name}); it != children_.end() && nodes_[it->second].dir != kNone) {
      f(nodes_[it->second].dir);
    }
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t(0);
  static bool absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }
  // Node 0 is "", node 1 "/".
  std::size_t start(std::string_view p) const { return absolute(p) ? 1 : 0; }
  template <class Each>
  static void for_each_component(std::string_view p, Each&& each) {
    std::size_t i = 0;
    while (i < p.size()) {
      std::size_t j = p.find('/', i);
      if (j == std::string_view::npos) j = p.size();
      if (j > i && !each(p.substr(i, j - i))) return;
      i = j + 1;
    }
  }
  struct Node {
    std::size_t dir = kNone;  // the directory's number, when one ends here
  };
  struct Child {
    std::size_t parent;
    std::string_view name;
    bool operator==(const Child& o) const { return parent == o.parent && name == o.name; }
  };
  struct ChildHash {
    std::size_t operator()(const Child& c) const {
      return std::hash<std::string_view>()(c.name) ^ (c.parent * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::vector<Node> nodes_ = std::vector<Node>(2);  // the roots "" and "/"
  std::deque<std::string> names_;  // stable, as the keys view them
  std::unordered_map<Child, std::size_t, ChildHash> children_;
  std::size_t count_ = 0;
  // The last path's leading part up to its last separator: the
  // directories holding it, and its place in the tree (kNone past it).
  struct Memo {
    bool valid = false;
    std::string head;
    std::vector<std::size_t> holding;
    std::size_t node = 0;
  };
  mutable Memo memo_;
};

}  // namespace target_index

using target_index::DirectorySet;

namespace target_index {

// A log key's comparable path: joined to the project root and resolved, or
// the key alone, formed, when resolution fails.
std::string resolve_key(const std::string& root, std::string_view key, paths::ResolveCache& cache) {
  std::string formed = form_path(key);
  try {
    return paths::resolve_text(join_path(root, formed), &cache, nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return formed;
  }
}

// How log keys are resolved, for the filter and the ranking alike, and why
// most need no look-up of their own. A key names a target when the key,
// joined to the project root and resolved, equals a file target or lies
// inside a directory target. Resolution walks the joined text one
// component at a time: a component that is no link is appended as it is
// (an absent one, and everything after it, as written), and ".." drops the
// last component of the path so far. So a key whose walk meets no link
// resolves to its own joined text, made absolute, with "." and repeated
// separators dropped and each ".." stepping back, and it cannot fail to
// resolve; the spellings that differ only in that way (absolute or
// relative, "./", "//", "a/../") meet in that text. Only a link can make a
// key reach a target under another name, and a link can only be met where
// the walk stands in an existing directory: what is known of the
// directories on the way (ListedTree: each name looked up once, a
// directory of many names read whole once) tells whether the next
// component is one. A link met there is expanded through the call's
// resolve cache, once for every key and target of the call, and the walk
// goes on from where it leads, as resolution's own walk does (the link's
// whole expansion before the next component). The project root is
// resolved once, and a relative key walks on from it: resolution of the
// two joined reaches the key's first component with the root's links all
// behind it. A key whose way loops, or that a directory cannot tell, or
// that holds a NUL, is resolved as the selection resolves it. Either way
// the filter compares exactly the path the selection would compare, so a
// key it refuses is one the selection would never take, and a log of a
// million names costs one look-up per distinct name on the way (at most 64
// a directory before it is read whole) and one expansion per link, however
// many times the names recur and however each spells its way. The same
// path tells later spellings apart: since the first key of a path decides,
// a key whose path an earlier record took gets no record of its own
// (TargetFilter::first_spelling), so a million spellings keep one.
class KeyPaths {
 public:
  // `known`: what the call has learned of the file system (its targets'
  // walks), shared with the keys.
  KeyPaths(std::string root, std::shared_ptr<KnownPaths> known)
      : root_(std::move(root)), known_(known ? std::move(known) : std::make_shared<KnownPaths>()) {}

  // The key as resolution gives it, valid until the next call.
  std::string_view path(std::string_view key) {
    if (file_name(key, named_)) key = named_;  // what the file system knows it by
    const bool relative = key.empty() || key.front() != '/';
    const std::string* real = relative ? real_root() : nullptr;
    if (key.find('\0') == std::string_view::npos && (real != nullptr || !relative)) {
      // The key walked on from the root, as the walk of the two joined
      // reads it once the root's own links are behind it: "." and repeated
      // separators are skipped there, as forming the text would drop them.
      const std::string_view base = relative ? std::string_view(*real) : std::string_view();
      longer_ = false;
      if (const std::optional<std::string_view> plain = known_->listed.walked_view(base, key, cap_, &longer_)) {
        return *plain;
      }
    }
    longer_ = false;
    ++resolved_;
    if (real == nullptr || key.find('\0') != std::string_view::npos) {
      resolved_key_ = resolve_key(root_, key, known_->cache);
      return resolved_key_;
    }
    try {
      resolved_key_ = paths::resolve_below(*real, key, &known_->cache);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      resolved_key_ = form_path(key);
    }
    return resolved_key_;
  }
  std::size_t resolved() const { return resolved_; }
  const KnownPaths& known() const { return *known_; }
  // Paths longer than `cap` need not be known whole: past it, path() gives
  // their leading components that fit, and longer() tells so. A key of
  // any length then costs no more memory than `cap`.
  void set_cap(std::size_t cap) { cap_ = cap; }
  bool longer() const { return longer_; }

 private:
  // The root resolved, once: every relative key's walk begins with it.
  // Null when its resolution fails (a loop), and then each key is resolved
  // joined to it, as the selection does.
  const std::string* real_root() {
    if (!root_tried_) {
      root_tried_ = true;
      try {
        real_root_ = paths::resolve_text(root_, &known_->cache, nullptr);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        real_root_.reset();
      }
    }
    return real_root_ ? &*real_root_ : nullptr;
  }
  std::string root_;
  std::shared_ptr<KnownPaths> known_;
  bool root_tried_ = false;
  std::optional<std::string> real_root_;
  std::string resolved_key_;  // room for the key under way
  std::string named_;         // room for a key's file name, when not the key itself
  std::size_t resolved_ = 0;
  std::size_t cap_ = std::string::npos;
  bool longer_ = false;
};

}  // namespace target_index

using target_index::KeyPaths;

namespace {

std::uint64_t (*ranking_hash)(std::string_view) = hash_text;

}  // namespace

void set_ranking_hash_for_testing(std::uint64_t (*hash)(std::string_view)) {
  ranking_hash = hash != nullptr ? hash : hash_text;
}

namespace {

// Calls take(entry) for each entry that select_at_risk takes, in its
// order. With `max_repeats`, a target that yields the same entries as one
// already met that often (the same directory, or a file matching the same
// entry) is passed over: its entries cannot reach a top of that size.
// What walk_at_risk held beside the records, for the tests of its bounds.
struct Held {
  std::size_t path_bytes = 0;   // of the keys' paths, at most at once
  std::size_t dir_entries = 0;  // entries kept for the directory targets
};

template <class Take>
Held walk_at_risk(const NormalTargets& normal, const std::string& project_root, const Attention& attention,
                  std::size_t max_repeats, Take&& take) {
  const auto& entries = attention.entries();
  if (normal.order.empty() || entries.empty()) return {};

  // The keys' paths are walked when needed and never all held: a key
  // through a link to a deep directory names a path thousands of bytes
  // long, and a directory target can take a million keys. Only the first
  // key of a path decides, so a key is passed over when an earlier one
  // names the same path: keys are grouped by their paths' hashes (16 bytes
  // a key), and the keys of a group of more than one are walked again,
  // together, to tell their paths apart exactly (a group holds one path
  // but for a collision of the seeded hash).
  KeyPaths key_paths(project_root, normal.known);
  const std::size_t n_keys = entries.size();
  std::vector<std::pair<std::uint64_t, std::size_t>> hashed(n_keys);
  for (std::size_t i = 0; i < n_keys; ++i) hashed[i] = {ranking_hash(key_paths.path(entries[i].path)), i};
  std::sort(hashed.begin(), hashed.end());
  std::vector<bool> later(n_keys);
  Held held;
  std::vector<std::string> group;  // the distinct paths of one group, met in entry order
  for (std::size_t a = 0, b = 0; a < n_keys; a = b) {
    for (b = a + 1; b < n_keys && hashed[b].first == hashed[a].first;) ++b;
    if (b - a == 1) continue;
    group.clear();
    std::size_t group_bytes = 0;
    for (std::size_t j = a; j < b; ++j) {
      const std::string_view p = key_paths.path(entries[hashed[j].second].path);
      if (std::find(group.begin(), group.end(), p) != group.end()) {
        later[hashed[j].second] = true;
      } else {
        group.emplace_back(p);
        group_bytes += p.size();
      }
    }
    held.path_bytes = std::max(held.path_bytes, group_bytes);
  }

  // The targets' own paths: each directory's number, and each file
  // target's first key, found among the keys of its path's hash and
  // compared exactly (neither the keys' paths nor the targets' are held).
  DirectorySet dirs;
  constexpr std::uint32_t kNone32 = ~std::uint32_t(0);
  std::vector<std::uint32_t> found(normal.size(), kNone32);  // a directory's number, or a file's entry
  normal.for_each([&](std::size_t k, std::string_view path) {
    if (normal.directory(k)) {
      found[k] = static_cast<std::uint32_t>(dirs.add(path));
      return;
    }
    const std::uint64_t h = ranking_hash(path);
    // By hash, then entry order: the first key of the path comes first.
    for (auto it = std::lower_bound(hashed.begin(), hashed.end(), std::pair<std::uint64_t, std::size_t>(h, 0));
         it != hashed.end() && it->first == h; ++it) {
      if (key_paths.path(entries[it->second].path) == path) {
        found[k] = static_cast<std::uint32_t>(it->second);
        break;
      }
    }
  });
  std::vector<std::pair<std::uint64_t, std::size_t>>().swap(hashed);

  // For each directory target, the first keys of the paths within it.
  std::vector<std::vector<std::size_t>> inside(dirs.size());
  for (std::size_t i = 0; i < n_keys && !dirs.empty(); ++i) {
    // A key below the threshold is never taken, so its path is not walked.
    if (later[i] || entries[i].record.score < kAtRiskScore) continue;
    const std::string_view p = key_paths.path(entries[i].path);
    if (max_repeats == 0) {
      dirs.for_each_holding(p, [&](std::size_t d) { inside[d].push_back(i); });
      continue;
    }
    // For a top of max_repeats only a directory's best max_repeats entries
    // matter: any other has that many of the same target ahead of it (a
    // higher score, or an equal one taken earlier). Nested directory targets
    // would otherwise hold every key once for each directory around it.
    const double score = entries[i].record.score;
    dirs.for_each_holding(p, [&](std::size_t d) {
      std::vector<std::size_t>& best = inside[d];  // by descending score, ties in entry order
      const auto at = std::find_if(best.begin(), best.end(),
                                   [&](std::size_t j) { return entries[j].record.score < score; });
      if (at - best.begin() >= static_cast<std::ptrdiff_t>(max_repeats)) return;
      best.insert(at, i);
      if (best.size() > max_repeats) best.pop_back();
    });
  }
  // A directory's best are taken by descending score, equal scores in
  // entry order: the ranking orders them so whatever their order, and keeps
  // equal scores in the order taken, which is the same.
  for (const std::vector<std::size_t>& best : inside) held.dir_entries += best.size();

  std::vector<std::size_t> dir_uses(dirs.size()), file_uses(entries.size());
  auto again = [max_repeats](std::size_t& uses) { return max_repeats != 0 && uses++ >= max_repeats; };
  auto at_risk = [&](std::size_t i) {
    if (entries[i].record.score >= kAtRiskScore) take(entries[i]);
  };
  for (const std::size_t k : normal.order) {
    if (found[k] == kNone32) continue;
    const std::size_t n = found[k];
    if (normal.directory(k)) {
      // Removing a directory removes everything below it.
      if (again(dir_uses[n])) continue;
      for (const std::size_t i : inside[n]) at_risk(i);
    } else if (!again(file_uses[n])) {
      at_risk(n);
    }
  }
  return held;
}

}  // namespace

struct TargetFilter::Index {
  Index(const std::string& root, std::shared_ptr<KnownPaths> known) : keys(root, std::move(known)) {}
  std::optional<NormalTargets> owned;  // when the filter normalised the targets itself
  // File targets as normalised, known by their keyed hash alone: a key
  // taken for one by a hash that only matches costs a record kept, never a
  // verdict, since the selection compares the paths themselves.
  TextFingerprints files;
  DirectorySet directories;
  KeyPaths keys;

  void add(const NormalTargets& normal) {
    files = TextFingerprints(normal.size());
    // A key's path longer than every target can equal none, and the
    // directories that hold it hold its leading part too.
    std::size_t longest = 0;
    normal.for_each([&](std::size_t k, std::string_view path) {
      longest = std::max(longest, path.size());
      if (normal.directory(k)) {
        directories.add(path);
      } else {
        files.insert(path);
      }
    });
    keys.set_cap(longest);
  }
  bool is_file_target(std::string_view p) const { return files.contains(p); }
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

std::size_t TargetFilter::links_expanded() const { return index_->keys.known().cache.expansions; }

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

std::vector<AtRisk> select_at_risk(const std::vector<std::string>& targets,
                                   const std::string& project_root, const Attention& attention,
                                   const char* home) {
  std::vector<AtRisk> at_risk;
  walk_at_risk(normal_targets(targets, home), project_root, attention, 0,
               [&](const Attention::Entry& e) { at_risk.push_back({e.path, e.record}); });
  return at_risk;
}

Ranking rank_at_risk(const std::vector<std::string>& targets, const std::string& project_root,
                     const Attention& attention, const char* home) {
  return rank_at_risk(normal_targets(targets, home), project_root, attention);
}

Ranking rank_at_risk(const NormalTargets& targets, const std::string& project_root, const Attention& attention) {
  Ranking r;
  const Held held = walk_at_risk(targets, project_root, attention, kTopFiles, [&r](const Attention::Entry& e) {
    // After every kept entry of an equal score, as the stable sort puts it.
    const auto at = std::find_if(r.top.begin(), r.top.end(),
                                 [&e](const AtRisk& kept) { return kept.record.score < e.record.score; });
    if (at - r.top.begin() >= static_cast<std::ptrdiff_t>(kTopFiles)) return;
    r.top.insert(at, {e.path, e.record});
    if (r.top.size() > kTopFiles) r.top.pop_back();
  });
  for (const AtRisk& e : r.top) r.max_edits = std::max(r.max_edits, e.record.edits);
  r.held_path_bytes = held.path_bytes;
  r.held_directory_entries = held.dir_entries;
  return r;
}

Ranking rank(std::vector<AtRisk> at_risk) {
  std::stable_sort(at_risk.begin(), at_risk.end(),
                   [](const AtRisk& a, const AtRisk& b) { return a.record.score > b.record.score; });
  if (at_risk.size() > kTopFiles) at_risk.resize(kTopFiles);
  Ranking r;
  for (const AtRisk& e : at_risk) r.max_edits = std::max(r.max_edits, e.record.edits);
  r.top = std::move(at_risk);
  return r;
}

}  // namespace quorvel::revertward
