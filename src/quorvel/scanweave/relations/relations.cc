// Relation edges of one file: ordered rules, each a pattern over the whole
// text whose group 1 is the raw target. Language rules are chosen by the
// walked path's own suffix, compared exactly (Main.CS gets no C# rule).
#include <array>
#include <optional>
#include <vector>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/relations_internal.h"

namespace quorvel::scanweave {
namespace {

using regex::MULTILINE;
using regex::NONE;

using Suffixes = std::array<std::string_view, 4>;  // empty entries unused
constexpr Suffixes kAllFiles = {};

struct RelationRule {
  Suffixes suffixes;     // the rule runs for these suffixes only; none = all files
  const char* pattern;   // group 1 is the target; nullptr = path-mention scanner
  regex::Flags flags;
  const char* rel;
  bool first_only;       // only the first match counts
};

// Order matters: edges come rule by rule, each rule in match order.
constexpr RelationRule kRules[] = {
    // import "x" / import ( "x": the first quoted name after import
    {kAllFiles, R"re(import\s+\(?\s*"([^"]+)")re", NONE, "imports", false},
    // import ... from 'x': the gap may not cross a line end, the blanks may.
    // Same matches as `import\s+.*?\s+from\s+['"]([^'"]+)['"]`, written so
    // that a long blank run after "import" is crossed once: the plain form
    // retries every split of that run, which is quadratic, and some 50 000
    // blanks end on the match limit and fail the whole scan. Here the blanks
    // after "import" are taken whole and the blanks before "from" are tried
    // only where a run of blanks begins. Giving back blanks after "import"
    // can only find a "from" right after them ("import  from 'x'"): the
    // second branch.
    {kAllFiles, R"re(import(?:\s++.*?(?<!\s)|\s(?=\s))\s+from\s+[\'"]([^\'"]+)[\'"])re", NONE, "imports", false},
    // require('x')
    {kAllFiles, R"re(require\([\'"]([^\'"]+)[\'"]\))re", NONE, "requires", false},
    // import a.b.c at the start of a line
    {kAllFiles, R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", MULTILINE, "imports", false},
    // from a.b import ...
    {kAllFiles, R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", MULTILINE, "imports", false},
    // Dart import / export / part directives
    {{".dart"}, R"re(^import\s+['\"]([^'\"]+)['\"])re", MULTILINE, "imports", false},
    {{".dart"}, R"re(^export\s+['\"]([^'\"]+)['\"])re", MULTILINE, "exports", false},
    {{".dart"}, R"re(^part\s+['\"]([^'\"]+)['\"])re", MULTILINE, "imports", false},
    // Swift import Module
    {{".swift"}, R"re(^import\s+([A-Za-z_]\w*))re", MULTILINE, "imports", false},
    // Rust use paths and mod declarations in the first column
    {{".rs"}, R"re(^use\s+([\w:]+))re", MULTILINE, "imports", false},
    {{".rs"}, R"re(^mod\s+([A-Za-z_]\w*))re", MULTILINE, "imports", false},
    // JVM imports
    {{".java", ".kt", ".kts", ".scala"}, R"re(^import\s+([\w.]+))re", MULTILINE, "imports", false},
    // C# using directives
    {{".cs"}, R"re(^using\s+([\w.]+))re", MULTILINE, "imports", false},
    // the class behind a markup file: first x:Class only
    {{".xaml"}, R"re(x:Class="([\w.]+)")re", NONE, "references", true},
    // Ruby require / require_relative
    {{".rb"}, R"re((?:require|require_relative)\s+['\"]([^'\"]+)['\"])re", NONE, "requires", false},
    // PHP use Namespace\Name
    {{".php"}, R"re(^use\s+([\w\\]+))re", MULTILINE, "imports", false},
    // #include "file" at the very start of a line
    {{".c", ".cpp", ".h", ".hpp"}, R"re(^#include\s+"([^"]+)")re", MULTILINE, "includes", false},
    // path-like mentions of source and document files that hold a "/"
    {kAllFiles, nullptr, NONE, "references", false},
};
constexpr std::size_t kRuleCount = std::size(kRules);

const std::array<std::optional<regex::Regex>, kRuleCount>& compiled_rules() {
  static const auto compiled = [] {
    std::array<std::optional<regex::Regex>, kRuleCount> out;
    for (std::size_t i = 0; i < kRuleCount; ++i)
      if (kRules[i].pattern != nullptr) out[i].emplace(kRules[i].pattern, kRules[i].flags);
    return out;
  }();
  return compiled;
}

bool applies(const Suffixes& suffixes, std::string_view suffix) {
  if (suffixes[0].empty()) return true;
  if (suffix.empty()) return false;
  for (std::string_view s : suffixes)
    if (!s.empty() && s == suffix) return true;
  return false;
}

}  // namespace

std::vector<Edge> parse_relations_with_id(const std::string& from_id, std::string_view path_text,
                                          std::string_view text) {
  const std::string_view suffix = path_suffix(path_text);
  const auto& compiled = compiled_rules();
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    const RelationRule& rule = kRules[i];
    if (!applies(rule.suffixes, suffix)) continue;
    if (!compiled[i]) {
      for (std::string_view target : path_mentions(text)) edges.push_back({from_id, std::string(target), rule.rel});
      continue;
    }
    if (rule.first_only) {
      if (auto m = compiled[i]->search(text)) edges.push_back({from_id, std::string(m->group(1)), rule.rel});
      continue;
    }
    for (const regex::Match& m : compiled[i]->finditer(text))
      edges.push_back({from_id, std::string(m.group(1)), rule.rel});
  }
  return edges;
}

std::vector<Edge> parse_relations(const std::filesystem::path& path, std::string_view text,
                                  const std::filesystem::path& root) {
  return parse_relations_with_id(rel(path, root), path.native(), text);
}

}  // namespace quorvel::scanweave
