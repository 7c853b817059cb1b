// Keywords of a file: route registrations, decorator routes, declared names
// by extension, the words of a leading docstring or block comment, and the
// path pieces of HTTP calls; at most 80 tokens in first-seen order.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/relations_internal.h"
#include "quorvel/scanweave/relations/tokens_internal.h"

namespace quorvel::scanweave {
namespace {

using regex::IGNORECASE;
using regex::MULTILINE;
using regex::NONE;

constexpr std::size_t kMaxKeywords = 80;

// What a declared-name rule does with its capture.
enum class Take {
  kName,             // add_name
  kNameUnlessSkip,   // add_name unless the capture is in the rule's skip list
  kExportList,       // split on [,\s]+, each trimmed non-empty piece to add_name
  kPythonName,       // skip "_" names; add_name, then each "_" piece to add
  kTag,              // the element name whole, without camel-case parts
};

using Exts = std::array<std::string_view, 4>;  // empty entries unused

struct NameRule {
  Exts exts;
  const char* pattern;  // the capture is the first group that took part
  regex::Flags flags;
  Take take;
  std::span<const std::string_view> skip = {};
};

constexpr Exts kWeb = {".ts", ".tsx", ".js", ".jsx"};
constexpr Exts kJvm = {".java", ".kt"};
constexpr Exts kC = {".c", ".cpp", ".h", ".hpp"};

// Rule sets by extension, in the order they run for a file.
constexpr NameRule kNameRules[] = {
    // exported declarations
    {kWeb, R"re(export\s+(?:default\s+)?(?:async\s+)?(?:function|class|const|type|interface|enum)\s+([A-Za-z_]\w*))re", NONE, Take::kName},
    // export { a, b }
    {kWeb, R"re(export\s*\{([^}]+)\})re", NONE, Take::kExportList},
    // first-column def / class
    {{".py"}, R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re", MULTILINE, Take::kPythonName},
    // Dart types, then functions and methods
    {{".dart"}, R"re(^(?:abstract\s+)?(?:class|mixin|extension|enum)\s+([A-Za-z_]\w*))re", MULTILINE, Take::kName},
    {{".dart"}, R"re(^\s*(?:static\s+)?(?:Future|Stream|void|int|double|bool|String|dynamic|[\w<>]+)\s+([a-zA-Z]\w*)\s*\()re", MULTILINE, Take::kNameUnlessSkip, kDartSkip},
    // exported Go functions and methods
    {{".go"}, R"re(^func\s+(?:\([^)]+\)\s+)?([A-Z]\w*))re", MULTILINE, Take::kName},
    // Swift types, then functions
    {{".swift"}, R"re(^(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*(?:class|struct|enum|protocol|actor|extension)\s+([A-Za-z_]\w*))re", MULTILINE, Take::kName},
    {{".swift"}, R"re(^(?:\s*)(?:public\s+|private\s+|internal\s+|open\s+|static\s+|class\s+|mutating\s+|override\s+)*func\s+([A-Za-z_]\w*))re", MULTILINE, Take::kName},
    // Rust functions, then types and impl targets
    {{".rs"}, R"re(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*))re", MULTILINE, Take::kName},
    {{".rs"}, R"re(^(?:pub\s+)?(?:struct|enum|trait|impl(?:\s+\w+\s+for)?)\s+([A-Za-z_]\w*))re", MULTILINE, Take::kName},
    // Java / Kotlin types, then methods. A match never starts just after a
    // blank (one starting on that blank would come first, and no match ends
    // in a blank), so the look-behind changes no result; it keeps long blank
    // runs linear. (Guarding modifier words too costs 5x on ordinary files.)
    {kJvm, R"re((?<!\s)(?:public|private|protected|static|final|\s)+(?:class|interface|enum|record)\s+([A-Za-z_]\w*))re", NONE, Take::kName},
    {kJvm, R"re((?<!\s)(?:public|private|protected|static|final|\s)+(?!class|if|for|while|return)\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\()re", NONE, Take::kName},
    // Kotlin declarations
    {{".kt"}, R"re(^(?:(?:public|private|internal|protected|open|data|sealed|abstract)\s+)*(?:class|object|interface|fun)\s+([A-Za-z_]\w*))re", MULTILINE, Take::kName},
    // C# types, then methods
    {{".cs"}, R"re((?:public|private|protected|internal)\s+(?:(?:static|abstract|sealed|partial|new|override|virtual|extern|unsafe)\s+)*(?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))re", NONE, Take::kName},
    {{".cs"}, R"re((?:public|private|protected|internal)\s+(?:static\s+)?(?:async\s+)?(?:virtual\s+|override\s+)?(?!class|if|for|while|return)[\w<>\[\]?]+\s+([A-Za-z_]\w*)\s*\()re", NONE, Take::kName},
    // XAML: last component of every x:Class, x:Name values, element names
    // (common layout elements stay: they cost nothing and harm nothing)
    {{".xaml"}, R"re(x:Class="[\w.]*\.([A-Za-z_]\w*)")re", NONE, Take::kName},
    {{".xaml"}, R"re(x:Name="([A-Za-z_]\w*)")re", NONE, Take::kName},
    {{".xaml"}, R"re(<([A-Za-z][A-Za-z0-9]*)[\s>])re", NONE, Take::kTag},
    // Ruby def / class / module, indented ones too
    {{".rb"}, R"re(^\s*(?:def\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|module\s+([A-Za-z_]\w*)))re", MULTILINE, Take::kName},
    // PHP function / class / interface / trait
    {{".php"}, R"re((?:function\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|interface\s+([A-Za-z_]\w*)|trait\s+([A-Za-z_]\w*)))re", NONE, Take::kName},
    // C / C++ function heads whose line has no ";", then type declarations
    {kC, R"re(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;]*$)re", MULTILINE, Take::kNameUnlessSkip, kCSkip},
    {kC, R"re(^(?:class|struct|enum|namespace|union)\s+([A-Za-z_]\w*))re", MULTILINE, Take::kName},
};
constexpr std::size_t kNameRuleCount = std::size(kNameRules);

bool has_ext(const Exts& exts, std::string_view ext) {
  for (std::string_view e : exts)
    if (!e.empty() && e == ext) return true;
  return false;
}

const std::array<std::optional<regex::Regex>, kNameRuleCount>& compiled_name_rules() {
  static const auto compiled = [] {
    std::array<std::optional<regex::Regex>, kNameRuleCount> out;
    for (std::size_t i = 0; i < kNameRuleCount; ++i) out[i].emplace(kNameRules[i].pattern, kNameRules[i].flags);
    return out;
  }();
  return compiled;
}

std::string_view first_taking_part(const regex::Match& m) {
  for (int g = 1; g <= m.group_count(); ++g)
    if (m.matched(g)) return m.group(g);
  return {};
}

// Removes every character of `chars` (ASCII) from `s`.
std::string without_chars(std::string_view s, std::string_view chars) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

// Route pieces: "/" trimmed at both ends, split at every "/", each piece
// cleaned of route-parameter punctuation.
void add_route(detail::TokenList& tokens, std::string_view method, std::string_view route) {
  tokens.add(text::to_upper(method));  // the token rule lower-cases it again
  for (std::string_view seg : text::split(text::strip_chars(route, "/"), "/")) {
    const std::string clean = without_chars(seg, "{}:<>");
    if (!clean.empty()) tokens.add(clean);
  }
}

void add_declared_names(detail::TokenList& tokens, std::string_view content, std::string_view ext) {
  static const regex::Regex list_sep(R"re([,\s]+)re");
  const auto& compiled = compiled_name_rules();
  for (std::size_t i = 0; i < kNameRuleCount; ++i) {
    const NameRule& rule = kNameRules[i];
    if (!has_ext(rule.exts, ext)) continue;
    for (const regex::Match& m : compiled[i]->finditer(content)) {
      const std::string_view name = first_taking_part(m);
      switch (rule.take) {
        case Take::kName:
          tokens.add_name(name);
          break;
        case Take::kNameUnlessSkip:
          if (!contains(rule.skip, name)) tokens.add_name(name);
          break;
        case Take::kExportList:
          for (const std::string& piece : list_sep.split(name)) {
            const std::string_view trimmed = text::strip(piece);
            if (!trimmed.empty()) tokens.add_name(trimmed);
          }
          break;
        case Take::kPythonName:
          if (!name.empty() && name[0] == '_') break;
          tokens.add_name(name);
          for (std::string_view part : text::split(name, "_")) tokens.add(part);
          break;
        case Take::kTag:
          tokens.add(name);
          break;
      }
    }
  }
}

void add_words(detail::TokenList& tokens, std::string_view s) {
  static const regex::Regex word(R"re([a-zA-Z]{4,})re");
  for (const regex::Match& m : word.finditer(s)) tokens.add(m.group());
}

// Every occurrence of `what` removed, case-sensitively.
std::string remove_all(std::string_view s, std::string_view what) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(what, pos)) != std::string_view::npos; pos = hit + what.size())
    out.append(s, pos, hit - pos);
  out.append(s.substr(pos));
  return out;
}

}  // namespace

std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext) {
  static const regex::Regex route_pat(
      R"re((?:app|router|r|mux|api)\s*[.\@]\s*(get|post|put|delete|patch|handle|handlefunc)\s*\(\s*['"/]([^'")\s]+))re",
      IGNORECASE);
  static const regex::Regex dec_route(R"re(@\w+\.(get|post|put|delete|patch)\s*\(\s*[\'"]([^\'"]+)[\'"])re",
                                      IGNORECASE);
  static const regex::Regex docstring(R"re(\s*"""([^"]{10,200}))re");
  static const regex::Regex block_comment(R"re(\s*/\*\*?\s*([^\n*]{10,200}))re");
  static const regex::Regex http_call(
      R"re((?:fetch|axios\.(?:get|post|put|delete)|requests\.(?:get|post|put|delete))\s*\(\s*[`'"](https?://[^`'"]+|/[^`'"]+)[`'"])re",
      IGNORECASE);

  detail::TokenList tokens;
  if (content.empty()) return {};

  for (const regex::Match& m : route_pat.finditer(content)) add_route(tokens, m.group(1), m.group(2));
  for (const regex::Match& m : dec_route.finditer(content)) add_route(tokens, m.group(1), m.group(2));

  add_declared_names(tokens, content, ext);

  // At most one of the two can match: one needs a quote, the other a slash
  // where the first non-blank character is.
  if (auto m = docstring.match(content)) add_words(tokens, m->group(1));
  if (auto m = block_comment.match(content)) add_words(tokens, m->group(1));

  for (const regex::Match& m : http_call.finditer(content)) {
    const std::string url = remove_all(remove_all(m.group(1), "http://"), "https://");
    for (std::string_view seg : text::split(text::strip_chars(url, "/"), "/")) {
      const std::string clean = without_chars(seg, "{}?=&<>");
      const std::string_view head = std::string_view(clean).substr(0, clean.find('.'));
      if (text::cp_length(head) >= 3) tokens.add(head);
    }
  }
  return tokens.take(kMaxKeywords);
}

}  // namespace quorvel::scanweave
