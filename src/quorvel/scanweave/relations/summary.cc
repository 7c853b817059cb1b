// The one-line file summary: the file's lead (leading docstring or doc
// comment, else its first substantial line) or "Handles" and words of its
// path, then a sentence listing up to five declared names; 250 code points.
#include <string>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/languages/languages.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/relations_internal.h"
#include "quorvel/scanweave/relations/summary_parts.h"

namespace quorvel::scanweave {
namespace {

constexpr std::size_t kMaxSummary = 250;
constexpr std::size_t kMaxLead = 120;
constexpr std::size_t kMaxNames = 5;
constexpr std::size_t kLeadLines = 5;

// Path pieces that name no domain.
constexpr std::string_view kPlainDirs[] = {"src", "lib", "app", "pkg", "main", "index"};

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
  std::vector<std::string> names;
  const Language* language = language_for(ext);
  if (language == nullptr) return names;
  const auto& compiled = compiled_rows(*language).summary;
  auto offer = [&](std::string_view name, const SummaryRow& rule) {
    if (name.empty()) return;
    if (rule.skip_private && name.front() == '_') return;
    if (contains(rule.skip, name)) return;
    for (const std::string& n : names)
      if (n == name) return;
    names.emplace_back(name);
  };
  for (std::size_t i = 0; i < language->summary.size() && names.size() < kMaxNames; ++i) {
    const SummaryRow& rule = language->summary[i];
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
  const Language* language = language_for(ext);
  const Lead kind = language != nullptr ? language->lead : Lead::kFirstLine;
  if (kind == Lead::kPythonDocstring) {
    if (auto m = py_doc.search(content)) lead = collapse(m->group(1));
  } else if (kind == Lead::kBlockComment) {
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
