// The regex import pass for files without a syntax-tree import extractor
// (other languages, or a grammar that is not available): five rules, all
// edges of one rule before those of the next.
#include <array>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast {
namespace {

struct Rule {
  const char* pattern;
  regex::Flags flags;
  const char* rel;
};

// In this order; "." never crosses a line feed, "^" of the multi-line rules
// matches at every line start.
constexpr std::array kRules = {
    Rule{R"re(import\s+\(?\s*"([^"]+)")re", regex::NONE, "imports"},                  // Go path, quoted side-effect import
    Rule{R"re(import\s+.*?\s+from\s+['"]([^'"]+)['"])re", regex::NONE, "imports"},    // import ... from 'm' on one line
    Rule{R"re(require\(['"]([^'"]+)['"]\))re", regex::NONE, "requires"},              // require('m')
    Rule{R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", regex::MULTILINE, "imports"},       // import a.b at a line start
    Rule{R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", regex::MULTILINE, "imports"},  // from a.b import c
};

const std::array<regex::Regex, kRules.size()>& compiled() {
  static const std::array<regex::Regex, kRules.size()> res = [] {
    return std::array<regex::Regex, kRules.size()>{
        regex::Regex(kRules[0].pattern, kRules[0].flags), regex::Regex(kRules[1].pattern, kRules[1].flags),
        regex::Regex(kRules[2].pattern, kRules[2].flags), regex::Regex(kRules[3].pattern, kRules[3].flags),
        regex::Regex(kRules[4].pattern, kRules[4].flags)};
  }();
  return res;
}

}  // namespace

std::vector<Edge> parse_relations_regex(std::string_view file_id, std::string_view text) {
  std::vector<Edge> edges;
  const auto& res = compiled();
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    for (const regex::Match& m : res[i].finditer(text))
      edges.push_back(Edge{std::string(file_id), std::string(m.group(1)), kRules[i].rel});
  }
  return edges;
}

}  // namespace quorvel::scanweave_ast
