// Scoring the action log and picking the targets at risk. Key resolutions
// are memoised for the run (the file system is taken not to change while
// the hook runs): each key is resolved once however many targets are
// compared with it, and each directory on the way is examined once for all
// keys below it.
#include "quorvel/revertward/attention.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_set>

#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/revertward/locate.h"

namespace quorvel::revertward {

AttentionRecord& Attention::at(std::string_view path) {
  auto [it, added] = index_.try_emplace(std::string(path), entries_.size());
  if (added) entries_.push_back({std::string(path), {}});
  return entries_[it->second].record;
}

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

constexpr __int128 INT64_SPAN = __int128(1) << 63;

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
    if (value <= INT64_SPAN) value = value * 10 + d;  // past the span stays past it
    digits = true;
    after_underscore = false;
  }
  if (!digits || after_underscore) return std::nullopt;
  if (negative) value = -value;
  if (value < -INT64_SPAN || value >= INT64_SPAN) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

const KindWeight* kind_weight(const json::Value* kind) {
  if (kind == nullptr || !kind->is_string()) return nullptr;
  for (const KindWeight& k : KIND_WEIGHT) {
    if (kind->as_string() == k.kind) return &k;
  }
  return nullptr;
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
    const __int128 age = std::max<__int128>(0, __int128(now) - *ts);
    const double decay = std::pow(2.0, -static_cast<double>(age) / HALF_LIFE_SECONDS);
    AttentionRecord& rec = attention.at(*file);
    rec.score += static_cast<double>(kind->weight) * decay;
    ++(kind->is_edit ? rec.edits : rec.reads);
    rec.last_ts = std::max(rec.last_ts, *ts);
  }
  return attention;
}

namespace {

bool is_existing_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each key's comparable path, resolved on first use.
class KeyPaths {
 public:
  KeyPaths(const std::string& project_root, const Attention& attention)
      : root_(project_root), attention_(attention), paths_(attention.entries().size()) {}

  const std::string& operator[](std::size_t i) {
    if (!paths_[i]) paths_[i] = resolve_key(attention_.entries()[i].path);
    return *paths_[i];
  }

 private:
  std::string resolve_key(const std::string& key) const {
    std::string formed = form_path(key);
    try {
      return paths::resolve(join_path(root_, formed), &cache_).native();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return formed;
    }
  }

  const std::string& root_;
  const Attention& attention_;
  std::vector<std::optional<std::string>> paths_;
  mutable paths::ResolveCache cache_;  // keys share their directories
};

}  // namespace

std::vector<AtRisk> select_at_risk(const std::vector<std::string>& targets,
                                   const std::string& project_root, const Attention& attention,
                                   const char* home) {
  std::vector<AtRisk> at_risk;
  KeyPaths keys(project_root, attention);
  const auto& entries = attention.entries();
  auto take = [&](std::size_t i) {
    if (entries[i].record.score >= AT_RISK_SCORE) at_risk.push_back({entries[i].path, entries[i].record});
  };
  for (const std::string& raw : targets) {
    const NormalPath target = normalize(raw, home);
    if (target.resolved && is_existing_directory(target.path)) {
      // Removing a directory removes everything below it.
      std::unordered_set<std::string_view> files_seen;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& p = keys[i];
        if (paths::is_within(p, target.path) && files_seen.insert(p).second) take(i);
      }
      continue;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (keys[i] == target.path) {
        take(i);
        break;
      }
    }
  }
  return at_risk;
}

Ranking rank(std::vector<AtRisk> at_risk) {
  std::stable_sort(at_risk.begin(), at_risk.end(),
                   [](const AtRisk& a, const AtRisk& b) { return a.record.score > b.record.score; });
  if (at_risk.size() > TOP_FILES) at_risk.resize(TOP_FILES);
  Ranking r;
  for (const AtRisk& e : at_risk) r.max_edits = std::max(r.max_edits, e.record.edits);
  r.top = std::move(at_risk);
  return r;
}

}  // namespace quorvel::revertward
