// The one-line file summary: the file's lead (leading docstring or doc
// comment, else its first substantial line) or "Handles" and words of its
// path, then a sentence listing up to five declared names; 250 code points.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/relations_internal.h"
#include "quorvel/scanweave/relations/summary_parts.h"

namespace quorvel::scanweave {
namespace {

using regex::MULTILINE;
using regex::NONE;

constexpr std::size_t kMaxSummary = 250;
constexpr std::size_t kMaxLead = 120;
constexpr std::size_t kMaxNames = 5;
constexpr std::size_t kLeadLines = 5;

using Exts = std::array<std::string_view, 4>;  // empty entries unused

struct SummaryNameRule {
  Exts exts;
  const char* pattern;  // the name is the first group that took part
  regex::Flags flags;
  bool first_only = false;                  // a single search, not every match
  bool skip_private = false;                // names beginning with "_" are skipped
  std::span<const std::string_view> skip = {};
};

constexpr Exts kWeb = {".ts", ".tsx", ".js", ".jsx"};
constexpr Exts kC = {".c", ".cpp", ".h", ".hpp"};

// One rule per extension; a second row of the same extension runs only while
// fewer than five names were found.
const SummaryNameRule kSummaryRules[] = {
    // first-column def / class
    {{".py"}, R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re", MULTILINE, false, true},
    // functions and classes anywhere, nested and commented ones too
    {kWeb, R"re((?:export\s+)?(?:async\s+)?function\s+([A-Za-z_]\w*)|(?:export\s+)?class\s+([A-Za-z_]\w*))re", MULTILINE},
    // first-column fn, struct, enum, trait
    {{".rs"}, R"re(^(?:pub(?:\s*\([^)]*\))?\s+)?fn\s+([A-Za-z_]\w*)|^(?:pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))re", MULTILINE},
    // Java / Kotlin types and functions
    {{".java", ".kt"}, R"re((?:class|interface|enum|fun|record)\s+([A-Za-z_]\w*))re", NONE},
    // C# types
    {{".cs"}, R"re((?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))re", NONE},
    // XAML: the last component of the first dotted x:Class, then x:Name values
    {{".xaml"}, R"re(x:Class="[\w.]*\.([A-Za-z_]\w*)")re", NONE, true},
    {{".xaml"}, R"re(x:Name="([A-Za-z_]\w*)")re", NONE},
    // Ruby def / class / module, indented ones too
    {{".rb"}, R"re(^\s*(?:def\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|module\s+([A-Za-z_]\w*)))re", MULTILINE},
    // PHP function / class / interface / trait
    {{".php"}, R"re((?:function|class|interface|trait)\s+([A-Za-z_]\w*))re", NONE},
    // Dart types, then functions
    {{".dart"}, R"re(^(?:abstract\s+)?(?:class|mixin|extension|enum)\s+([A-Za-z_]\w*))re", MULTILINE},
    {{".dart"}, R"re(^\s*(?:static\s+)?(?:[\w<>]+)\s+([a-zA-Z]\w*)\s*\()re", MULTILINE, false, false, kDartSkip},
    // C / C++ type declarations, then function definitions
    {kC, R"re(^(?:class|struct|enum|union|namespace)\s+([A-Za-z_]\w*))re", MULTILINE},
    {kC, R"re(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\{)re", MULTILINE, false, false, kCSkip},
};
constexpr std::size_t kSummaryRuleCount = std::size(kSummaryRules);

// Path pieces that name no domain.
constexpr std::string_view kPlainDirs[] = {"src", "lib", "app", "pkg", "main", "index"};

const std::array<std::optional<regex::Regex>, kSummaryRuleCount>& compiled_summary_rules() {
  static const auto compiled = [] {
    std::array<std::optional<regex::Regex>, kSummaryRuleCount> out;
    for (std::size_t i = 0; i < kSummaryRuleCount; ++i)
      out[i].emplace(kSummaryRules[i].pattern, kSummaryRules[i].flags);
    return out;
  }();
  return compiled;
}

bool has_ext(const Exts& exts, std::string_view ext) {
  for (std::string_view e : exts)
    if (!e.empty() && e == ext) return true;
  return false;
}

// Runs of whitespace collapsed to single blanks, ends dropped, then cut.
std::string collapse(std::string_view s) {
  std::string out;
  for (std::string_view word : text::split_ws(s)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return std::string(text::cp_prefix(out, kMaxLead));
}

std::string_view lstrip_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  return s;
}

// The text up to and including its n-th "\n" (all of it when shorter). The
// first n lines lie inside it: other line boundaries only end lines sooner.
std::string_view first_newlines(std::string_view s, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t nl = s.find('\n', end);
    if (nl == std::string_view::npos) return s;
    end = nl + 1;
  }
  return s.substr(0, end);
}

std::vector<std::string> names_of(std::string_view content, std::string_view ext) {
  const auto& compiled = compiled_summary_rules();
  std::vector<std::string> names;
  auto offer = [&](std::string_view name, const SummaryNameRule& rule) {
    if (name.empty()) return;
    if (rule.skip_private && name.front() == '_') return;
    if (contains(rule.skip, name)) return;
    for (const std::string& n : names)
      if (n == name) return;
    names.emplace_back(name);
  };
  auto first_taking_part = [](const regex::Match& m) -> std::string_view {
    for (int g = 1; g <= m.group_count(); ++g)
      if (m.matched(g)) return m.group(g);
    return {};
  };
  for (std::size_t i = 0; i < kSummaryRuleCount && names.size() < kMaxNames; ++i) {
    const SummaryNameRule& rule = kSummaryRules[i];
    if (!has_ext(rule.exts, ext)) continue;
    if (rule.first_only) {
      if (auto m = compiled[i]->search(content)) offer(first_taking_part(*m), rule);
      continue;
    }
    for (const regex::Match& m : compiled[i]->finditer(content)) {
      offer(first_taking_part(m), rule);
      if (names.size() >= kMaxNames) break;
    }
  }
  return names;
}

}  // namespace

namespace summary_parts {

std::string lead(std::string_view content, std::string_view ext) {
  static const regex::Regex py_doc(R"re(^\s*(?:\'\'\'|""")([^\'\"]{8,200}?)(?:\'\'\'|"""))re", regex::DOTALL);
  // The blanks after the opener are taken possessively: giving some back
  // cannot find a "*/" that the rest missed, and an unclosed comment
  // followed by a long blank run would otherwise cost quadratic time.
  static const regex::Regex js_doc(R"re(\s*/\*\*?\s*+(.*?)\*/)re", regex::DOTALL);
  std::string lead;
  if (ext == ".py") {
    if (auto m = py_doc.search(content)) lead = collapse(m->group(1));
  } else if (ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx") {
    if (auto m = js_doc.match(content)) {
      std::string body;
      for (char c : m->group(1))
        if (c != '*') body += c;
      lead = collapse(body);
    }
  }
  if (!lead.empty()) return lead;
  // Fallback: the first of the first five lines (blank ones count) that is
  // 10 or more code points long once comment markers are gone.
  const std::vector<std::string_view> lines = text::splitlines(first_newlines(content, kLeadLines));
  for (std::size_t i = 0; i < lines.size() && i < kLeadLines; ++i) {
    const std::string_view clean =
        text::strip(lstrip_char(lstrip_char(text::strip(lines[i]), '#'), '/'));
    if (text::cp_length(clean) > 9) return std::string(text::cp_prefix(clean, kMaxLead));
  }
  return {};
}

std::string domain(std::string_view path) {
  static const regex::Regex final_ext(R"re(\.\w+$)re");
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string_view piece = path.substr(start, i - start);
    if (!piece.empty() && piece != ".") parts.push_back(piece);
    start = i + 1;
  }
  std::vector<std::string_view> domain_parts;
  for (std::string_view p : parts)
    if (!contains(kPlainDirs, text::to_lower(p))) domain_parts.push_back(p);
  std::string domain;
  if (!domain_parts.empty()) {
    if (domain_parts.size() >= 2) {
      domain += domain_parts[domain_parts.size() - 2];
      domain += ' ';
    }
    domain += domain_parts.back();
    for (char& c : domain)
      if (c == '_' || c == '-') c = ' ';
  } else if (!parts.empty()) {
    domain = parts.back();
  }
  return std::string(text::strip(final_ext.sub("", domain)));
}

std::string compose(std::string_view lead, std::string_view domain, const std::vector<std::string>& names) {
  std::string out;
  if (!lead.empty()) {
    out += lead;
    while (!out.empty() && out.back() == '.') out.pop_back();
    out += '.';
  } else if (!domain.empty()) {
    out += "Handles ";
    out += domain;
    out += '.';
  }
  if (!names.empty()) {
    if (!out.empty()) out += ' ';
    out += "Contains ";
    out += std::to_string(names.size());
    out += names.size() == 1 ? " function: " : " functions/classes: ";
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
      if (i > 0) out += ", ";
      out += names[i];
    }
    if (names.size() > 4) out += ", ...";
    out += '.';
  }
  if (text::cp_length(out) > kMaxSummary) out.resize(text::cp_prefix(out, kMaxSummary).size());
  return out;
}

}  // namespace summary_parts

std::string make_summary(std::string_view content, std::string_view path, std::string_view ext) {
  return summary_parts::compose(summary_parts::lead(content, ext), summary_parts::domain(path),
                                names_of(content, ext));
}

}  // namespace quorvel::scanweave
