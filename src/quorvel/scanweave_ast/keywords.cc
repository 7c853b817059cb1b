// File keywords of the syntax-tree builder: route registrations, then the
// declared names of the file's language. The token rule itself (lower-case,
// trim "_", three code points, once each) is the one every builder shares.
#include "quorvel/scanweave_ast/keywords.h"

#include <optional>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/relations/tokens.h"

namespace quorvel::scanweave_ast {

namespace {

using regex::IGNORECASE;
using regex::MULTILINE;

constexpr std::size_t kMaxKeywords = 80;

bool is_web(std::string_view ext) { return ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx"; }

std::string_view first_taking_part(const regex::Match& m) {
  for (int g = 1; g <= m.group_count(); ++g)
    if (m.matched(g)) return m.group(g);
  return {};
}

// The method word, then the route's pieces: "/" trimmed at both ends, split
// at every "/", route-parameter punctuation removed, empty pieces dropped.
void add_route(scanweave::TokenList& tokens, std::string_view method, std::string_view route) {
  tokens.add(method);
  for (std::string_view piece : text::split(text::strip_chars(route, "/"), "/")) {
    std::string clean;
    for (char c : piece)
      if (c != '{' && c != '}' && c != ':' && c != '<' && c != '>') clean += c;
    if (!clean.empty()) tokens.add(clean);
  }
}

void add_exports(scanweave::TokenList& tokens, std::string_view content) {
  static const regex::Regex declared(
      R"re(export\s+(?:default\s+)?(?:async\s+)?(?:function|class|const|type|interface|enum)\s+([A-Za-z_]\w*))re");
  static const regex::Regex list(R"re(export\s*\{([^}]+)\})re");
  static const regex::Regex list_sep(R"re([,\s]+)re");
  for (const regex::Match& m : declared.finditer(content)) tokens.add_name(m.group(1));
  for (const regex::Match& m : list.finditer(content)) {
    for (const std::string& piece : list_sep.split(m.group(1))) {
      const std::string_view trimmed = text::strip(piece);
      if (!trimmed.empty()) tokens.add_name(trimmed);
    }
  }
}

void add_python(scanweave::TokenList& tokens, std::string_view content) {
  static const regex::Regex defs(R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re", MULTILINE);
  for (const regex::Match& m : defs.finditer(content)) {
    const std::string_view name = first_taking_part(m);
    if (name.empty() || name.front() == '_') continue;
    tokens.add_name(name);
    for (std::string_view part : text::split(name, "_")) tokens.add(part);
  }
}

void add_go(scanweave::TokenList& tokens, std::string_view content) {
  static const regex::Regex types(R"re(^type\s+([A-Za-z_]\w*)\s+(?:struct|interface))re", MULTILINE);
  for (std::string_view name : go_func_names(content)) tokens.add_name(name);
  for (const regex::Match& m : types.finditer(content)) tokens.add_name(m.group(1));
}

}  // namespace

// The names of first-column Go functions and methods, as the pattern
// "^func\s+(?:\([^)]+\)\s+)?([A-Za-z_]\w*)\s*\(" (multi-line) finds them,
// left to right without overlap. Run as one regex, the receiver's "[^)]+"
// rescans to the next ")" from every "func (" line: 42,000 such lines took
// seconds. The receiver ends at the first ")" after its "(" whatever comes
// between, and what may follow that ")" does not depend on where the
// receiver began, so both are worked out once per ")" here.
std::vector<std::string_view> go_func_names(std::string_view content) {
  static const regex::Regex head(R"re(^func\s+)re", MULTILINE);
  static const regex::Regex after_receiver(R"re(\)\s+([A-Za-z_]\w*)\s*\()re");
  static const regex::Regex plain(R"re(([A-Za-z_]\w*)\s*\()re");
  std::vector<std::string_view> names;
  std::size_t close = 0;  // the first ")" at or after `close_from`
  std::size_t close_from = std::string_view::npos;
  std::size_t tried_close = std::string_view::npos;  // the last ")" tried, and its outcome
  std::optional<regex::Match> tried;
  std::size_t pos = 0;
  while (auto h = head.search(content, pos)) {
    const std::size_t body = h->end();
    std::optional<regex::Match> m;
    if (body < content.size() && content[body] == '(') {
      if (close_from == std::string_view::npos || close < body + 1) {
        close = content.find(')', body + 1);
        close_from = body + 1;
      }
      if (close != std::string_view::npos && close > body + 1) {
        if (tried_close != close) {
          tried = after_receiver.match(content, close);
          tried_close = close;
        }
        m = tried;
      }
    } else {
      m = plain.match(content, body);
    }
    if (m) {
      names.push_back(m->group(1));
      pos = m->end();
    } else {
      pos = h->start() + 1;
    }
  }
  return names;
}

std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext) {
  static const regex::Regex route_pat(
      R"re((?:app|router|r|mux|api)\s*[.\@]\s*(get|post|put|delete|patch|handle|handlefunc)\s*\(\s*['"/]([^'")\s]+))re",
      IGNORECASE);
  scanweave::TokenList tokens;
  if (content.empty()) return {};
  for (const regex::Match& m : route_pat.finditer(content)) add_route(tokens, m.group(1), m.group(2));
  if (is_web(ext)) add_exports(tokens, content);
  else if (ext == ".py") add_python(tokens, content);
  else if (ext == ".go") add_go(tokens, content);
  return tokens.take(kMaxKeywords);
}

}  // namespace quorvel::scanweave_ast
