// Relation edges of one file: ordered rules, each a pattern over the whole
// text whose group 1 is the raw target. Language rules are chosen by the
// walked path's own suffix, compared exactly (Main.CS gets no C# rule).
#include <vector>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/languages/languages.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/relations_internal.h"

namespace quorvel::scanweave {
namespace {

using regex::MULTILINE;

// Rules for files of every language; each file's own language rows run
// after these, and the path-mention scanner last.
constexpr RelationRow kAllFilesRules[] = {
    // import "x" / import ( "x": the first quoted name after import. Same
    // matches as `import\s+\(?\s*"([^"]+)"`: neither "(" nor '"' is a blank,
    // so however the plain form splits the blanks, the next character must
    // follow all of them. Taken whole, a long blank run is crossed once
    // instead of once per split, which is quadratic and ends on the match
    // limit when a quote follows further on.
    {{R"re(import\s++\(?\s*+"([^"]+)")re"}, "imports"},
    // import ... from 'x': the gap may not cross a line end, the blanks may.
    // Same matches as `import\s+.*?\s+from\s+['"]([^'"]+)['"]`, written so
    // that a long blank run after "import" is crossed once: the plain form
    // retries every split of that run, which is quadratic, and some 50 000
    // blanks end on the match limit and fail the whole scan. Here the blanks
    // after "import" are taken whole and the blanks before "from" are tried
    // only where a run of blanks begins. Giving back blanks after "import"
    // can only find a "from" right after them ("import  from 'x'"): the
    // second branch.
    {{R"re(import(?:\s++.*?(?<!\s)|\s(?=\s))\s+from\s+[\'"]([^\'"]+)[\'"])re"}, "imports"},
    // require('x')
    {{R"re(require\([\'"]([^\'"]+)[\'"]\))re"}, "requires"},
    // import a.b.c at the start of a line
    {{R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", MULTILINE}, "imports"},
    // from a.b import ...
    {{R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", MULTILINE}, "imports"},
};

void apply(const RelationRow& rule, const regex::Regex& pattern, const std::string& from_id,
           std::string_view text, std::vector<Edge>& edges) {
  if (rule.first_only) {
    if (auto m = pattern.search(text)) edges.push_back({from_id, std::string(m->group(1)), rule.rel});
    return;
  }
  for (const regex::Match& m : pattern.finditer(text))
    edges.push_back({from_id, std::string(m.group(1)), rule.rel});
}

}  // namespace

std::vector<Edge> parse_relations_with_id(const std::string& from_id, std::string_view path_text,
                                          std::string_view text) {
  static const auto all_files = [] {
    std::vector<const regex::Regex*> out;
    for (const RelationRow& rule : kAllFilesRules) out.push_back(&compiled(rule.pattern));
    return out;
  }();
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < std::size(kAllFilesRules); ++i)
    apply(kAllFilesRules[i], *all_files[i], from_id, text, edges);
  // The suffix as written picks the language: Main.CS gets no C# rule.
  if (const Language* language = language_for(path_suffix(path_text))) {
    const CompiledRows& compiled_rules = compiled_rows(*language);
    for (std::size_t i = 0; i < language->relations.size(); ++i)
      apply(language->relations[i], *compiled_rules.relations[i], from_id, text, edges);
  }
  // path-like mentions of source and document files that hold a "/"
  for (std::string_view target : path_mentions(text)) edges.push_back({from_id, std::string(target), "references"});
  return edges;
}

std::vector<Edge> parse_relations(const std::filesystem::path& path, std::string_view text,
                                  const std::filesystem::path& root) {
  return parse_relations_with_id(rel(path, root), path.native(), text);
}

}  // namespace quorvel::scanweave
