// Keywords of a file: route registrations, decorator routes, declared names
// by extension, the words of a leading docstring or block comment, and the
// path pieces of HTTP calls; at most 80 tokens in first-seen order.
#include <string>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/languages/languages.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/relations_internal.h"
#include "quorvel/scanweave/relations/tokens.h"

namespace quorvel::scanweave {
namespace {

using regex::IGNORECASE;

// Cap handed to TokenList::take at the end of extract_keywords. Tokens are kept in first-seen
// order, so when the cap is reached the later passes (the HTTP-call pieces) lose first.
constexpr std::size_t kMaxKeywords = 80;

// Removes every character of `chars` (ASCII) from `s`.
std::string without_chars(std::string_view s, std::string_view chars) {
  std::string out;
  out.reserve(s.size());
  // Each byte is looked up in the whole `chars` set, so the cost is the length of `s` times the
  // length of `chars`. Both sets passed in this file are a handful of characters.
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

// Route pieces: "/" trimmed at both ends, split at every "/", each piece
// cleaned of route-parameter punctuation.
void add_route(TokenList& tokens, std::string_view method, std::string_view route) {
  // Upper-casing first folds letters with full case mappings: "po\xC5\xBFt" (with a long s)
  // upper-cases to "POST", which the token rule turns into "post".
  tokens.add(text::to_upper(method));  // the token rule lower-cases it again
  // Example: "/users/:id" strips to "users/:id" and splits into "users" and ":id". The second
  // piece cleans to "id", which the token rule drops for having fewer than three code points.
  for (std::string_view seg : text::split(text::strip_chars(route, "/"), "/")) {
    const std::string clean = without_chars(seg, "{}:<>");
    if (!clean.empty()) tokens.add(clean);
  }
}

// The language is found by exact extension, so ".PY" or ".md" adds no names. Rows run in table
// order, which fixes the order of their tokens.
void add_declared_names(TokenList& tokens, std::string_view content, std::string_view ext) {
  // Commas and blanks separate an export list: "gamma as delta" gives "gamma", "as" and "delta",
  // and the token rule then drops "as".
  static const regex::Regex list_sep(R"re([,\s]+)re");
  const Language* language = language_for(ext);
  if (language == nullptr) return;
  const auto& compiled = compiled_rows(*language).keywords;
  for (std::size_t i = 0; i < language->keywords.size(); ++i) {
    const KeywordRow& rule = language->keywords[i];
    auto take = [&](const regex::Match& m) {
      const std::string_view name = first_taking_part(m);
      switch (rule.take) {
        case Take::kName:
          tokens.add_name(name);
          break;
        case Take::kNameUnlessSkip:
          // A name listed in the row's skip set is passed over. Any other name is added like
          // kName.
          if (!contains(rule.skip, name)) tokens.add_name(name);
          break;
        case Take::kExportList:
          for (const std::string& piece : list_sep.split(name)) {
            const std::string_view trimmed = text::strip(piece);
            if (!trimmed.empty()) tokens.add_name(trimmed);
          }
          break;
        case Take::kPythonName:
          // A Python name starting with "_" adds nothing at all, so "_private" and "__init__" both
          // vanish.
          if (!name.empty() && name[0] == '_') break;
          tokens.add_name(name);
          // After the full name and its camel pieces, each underscore piece is added too:
          // "load_user_profile" adds "load", "user" and "profile".
          for (std::string_view part : text::split(name, "_")) tokens.add(part);
          break;
        case Take::kTag:
          // Element names go in whole with no camel split: "ListView" adds only "listview".
          tokens.add(name);
          break;
      }
    };
    if (rule.matches) {
      // Content that is not valid UTF-8 throws before a row's own search runs. Rows without one go
      // through finditer below, and languages_test checks that both ways find the same matches.
      if (!text::is_valid_utf8(content)) throw regex::RegexError("regex subject is not valid UTF-8");
      rule.matches(*compiled[i], content, take);
    } else {
      for (const regex::Match& m : compiled[i]->finditer(content)) take(m);
    }
  }
}

void add_words(TokenList& tokens, std::string_view s) {
  // Only runs of four or more ASCII letters count. A digit or a non-ASCII letter breaks a word, so
  // "3x" adds nothing.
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

// The passes run in a fixed order: routes, decorator routes, declared names, leading docstring or
// block comment, then HTTP calls. That order decides which tokens survive the 80-token cap.
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext) {
  // The first character after "(" must be a quote or "/", and it is consumed. The route then runs
  // up to a quote, ")" or blank. IGNORECASE lets "HandleFunc" match, and the method is lower-cased
  // later.
  static const regex::Regex route_pat(
      R"re((?:app|router|r|mux|api)\s*[.\@]\s*(get|post|put|delete|patch|handle|handlefunc)\s*\(\s*['"/]([^'")\s]+))re",
      IGNORECASE);
  // "@app.post(...)" also matches route_pat through "app.post(". Both passes produce the same
  // tokens, and TokenList keeps one copy of each.
  static const regex::Regex dec_route(R"re(@\w+\.(get|post|put|delete|patch)\s*\(\s*[\'"]([^\'"]+)[\'"])re",
                                      IGNORECASE);
  // The pattern is matched only at the very start of the content, after blanks. It needs 10 to 200
  // non-quote code points, so "Short." fails, as does a docstring after a "# header" line.
  static const regex::Regex docstring(R"re(\s*"""([^"]{10,200}))re");
  static const regex::Regex block_comment(R"re(\s*/\*\*?\s*([^\n*]{10,200}))re");
  static const regex::Regex http_call(
      R"re((?:fetch|axios\.(?:get|post|put|delete)|requests\.(?:get|post|put|delete))\s*\(\s*[`'"](https?://[^`'"]+|/[^`'"]+)[`'"])re",
      IGNORECASE);

  TokenList tokens;
  // Empty content returns an empty list without running any pass.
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
      // Each piece is cut at its first dot: "api.example.com" gives "api" and "orders.json" gives
      // "orders". Query punctuation is removed first, so "users?sort=asc" fuses into
      // "userssortasc".
      const std::string_view head = std::string_view(clean).substr(0, clean.find('.'));
      // Pieces shorter than three code points, such as "v1", are dropped.
      if (text::cp_length(head) >= 3) tokens.add(head);
    }
  }
  return tokens.take(kMaxKeywords);
}

}  // namespace quorvel::scanweave
