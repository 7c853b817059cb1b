// Query terms, route and intent of a retrieval query.
#include "quorvel/fer/query.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"

namespace quorvel::fer {
namespace {

// Words that never become query terms. "fix", "update" and "change" are
// here although the intent test looks for them, "api" although routes drop
// it separately.
constexpr std::array<std::string_view, 33> kStopWords = {
    "a",     "an",     "the",    "to",     "for",    "with",        "from",
    "and",   "or",     "of",     "on",     "in",     "by",          "you",
    "your",  "can",    "could",  "should", "would",  "will",        "want",
    "need",  "please", "fix",    "update", "make",   "show",        "differently",
    "different", "change", "do", "it",     "api",
};

bool is_stop_word(std::string_view w) {
  return std::find(kStopWords.begin(), kStopWords.end(), w) != kStopWords.end();
}

bool is_term_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct IntentRow {
  std::string_view intent;
  std::vector<std::string_view> words;
};

// Tested in this order after the route test; the first row with a word
// contained in the lower-cased query decides. Plain substring tests.
const std::vector<IntentRow>& intent_rows() {
  static const std::vector<IntentRow> rows = {
      {"explain", {"why", "explain", "architecture", "dependency", "how does"}},
      {"debug", {"error", "bug", "crash", "failing", "fail", "broken", "stack trace", "500", "404",
                 "returning", "throws", "exception"}},
      {"test", {"test", "unit test", "integration test", "coverage"}},
      {"refactor", {"refactor", "cleanup", "simplify", "restructure", "optimize"}},
      {"feature", {"add", "create", "implement", "build", "support"}},
      {"edit", {"fix", "update", "change", "edit", "modify", "patch"}},
  };
  return rows;
}

}  // namespace

std::vector<std::string> tokenize_query(std::string_view text) {
  // Full Unicode lower-casing first: the Kelvin sign becomes an ASCII "k".
  // Afterwards only ASCII bytes form words, so a byte scan is exact.
  const std::string lowered = text::to_lower(text);
  std::vector<std::string> out;
  std::unordered_set<std::string_view> emitted;
  const std::size_t n = lowered.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_term_byte(static_cast<unsigned char>(lowered[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && is_term_byte(static_cast<unsigned char>(lowered[j]))) ++j;
    std::string_view word(lowered.data() + i, j - i);
    i = j;
    if (word.size() < 2 || is_stop_word(word) || emitted.count(word)) continue;
    emitted.insert(word);
    out.emplace_back(word);
  }
  return out;
}

Route extract_route(std::string_view query) {
  static const regex::Regex route(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+(/[\w/\-{}:]+))",
                                  regex::IGNORECASE);
  Route r;
  auto m = route.search(query);
  if (!m) return r;
  r.method = text::to_upper(m->group(1));
  std::string_view path = text::strip_chars(m->group(2), "/");
  for (std::string_view piece : text::split(path, "/")) {
    std::string cleaned;
    for (char c : piece) {
      if (c != '{' && c != '}' && c != ':' && c != '<' && c != '>') cleaned.push_back(c);
    }
    if (cleaned.empty()) continue;
    std::string lowered = text::to_lower(cleaned);
    if (lowered == "api") continue;
    r.segments.push_back(std::move(lowered));
  }
  return r;
}

std::string_view classify_intent(std::string_view query) {
  // Looser than extract_route: any non-space run after the slash counts.
  static const regex::Regex loose_route(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+/\S+)",
                                        regex::IGNORECASE);
  if (loose_route.contains(query)) return "debug";
  const std::string q = text::to_lower(query);
  for (const IntentRow& row : intent_rows()) {
    for (std::string_view w : row.words) {
      if (q.find(w) != std::string::npos) return row.intent;
    }
  }
  return "general";
}

}  // namespace quorvel::fer
