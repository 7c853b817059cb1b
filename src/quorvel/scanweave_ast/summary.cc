// File summary of the syntax-tree builder: the lead, domain and sentence
// rules every builder shares, with this builder's own two name rules.
#include <array>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/relations/summary_parts.h"
#include "quorvel/scanweave_ast/keywords.h"

namespace quorvel::scanweave_ast {

namespace {

constexpr std::size_t kMaxNames = 5;

// Distinct top-level names in text order, at most five; only Python and the
// TypeScript family have names here.
std::vector<std::string> names_of(std::string_view content, std::string_view ext) {
  // First-column def / class; "_" names are private and skipped.
  static const regex::Regex py(R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re",
                               regex::MULTILINE);
  // function / class anywhere, nested and commented ones too.
  static const regex::Regex web(
      R"re((?:export\s+)?(?:async\s+)?function\s+([A-Za-z_]\w*)|(?:export\s+)?class\s+([A-Za-z_]\w*))re",
      regex::MULTILINE);
  const bool is_py = ext == ".py";
  const regex::Regex* re = nullptr;
  if (is_py) re = &py;
  else if (ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx") re = &web;
  std::vector<std::string> names;
  if (!re) return names;
  for (const regex::Match& m : re->finditer(content)) {
    const std::string_view name = m.matched(1) ? m.group(1) : m.group(2);
    if (name.empty() || (is_py && name.front() == '_')) continue;
    bool known = false;
    for (const std::string& n : names) known = known || n == name;
    if (known) continue;
    names.emplace_back(name);
    if (names.size() >= kMaxNames) break;
  }
  return names;
}

}  // namespace

std::string make_summary(std::string_view content, std::string_view path, std::string_view ext) {
  namespace parts = scanweave::summary_parts;
  return parts::compose(parts::lead(content, ext), parts::domain(path), names_of(content, ext));
}

}  // namespace quorvel::scanweave_ast
