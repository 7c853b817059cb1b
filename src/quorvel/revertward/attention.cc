// Scoring the action log: each counted action adds its weight, halved for
// every hour of age, to its file's record; a streamed log keeps records
// only for the files a filter takes.
#include "quorvel/revertward/attention.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "quorvel/common/text.h"
#include "quorvel/revertward/target_filter.h"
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

}  // namespace quorvel::revertward
