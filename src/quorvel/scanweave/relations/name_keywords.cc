// Identifier keywords: the camel-case split and the token rule every symbol
// builder and the file-keyword passes share. Called once per symbol, so the
// case-boundary substitutions are a byte scanner rather than regex passes.
#include <algorithm>

#include "quorvel/common/text.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/relations/tokens.h"

namespace quorvel::scanweave {
namespace {

// The boundary classes are ASCII only: a letter outside ASCII never marks a
// case boundary, and UTF-8 continuation bytes never look like ASCII.
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_lower_or_digit(char c) { return ascii_lower(c) || (c >= '0' && c <= '9'); }

// Same result as substituting `([a-z0-9])([A-Z])` -> "\1 \2" and then
// `([A-Z]+)([A-Z][a-z])` -> "\1 \2" over the whole text.
std::string insert_case_breaks(std::string_view name) {
  // Pass 1: a blank between a lower-case letter or digit and a capital.
  // Matches cannot overlap since the second character of one is a capital.
  std::string s1;
  s1.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size(); ++i) {
    s1 += name[i];
    if (i + 1 < name.size() && ascii_lower_or_digit(name[i]) && ascii_upper(name[i + 1])) s1 += ' ';
  }
  // Pass 2: a run of two or more capitals followed by a lower-case letter
  // gives back its last capital ("XMLParser" -> "XML Parser").
  std::string s2;
  s2.reserve(s1.size() + 4);
  std::size_t i = 0;
  while (i < s1.size()) {
    if (!ascii_upper(s1[i])) {
      s2 += s1[i++];
      continue;
    }
    std::size_t q = i;
    while (q < s1.size() && ascii_upper(s1[q])) ++q;
    if (q - i >= 2 && q < s1.size() && ascii_lower(s1[q])) {
      s2.append(s1, i, q - 1 - i);
      s2 += ' ';
      s2.append(s1, q - 1, 1);
    } else {
      s2.append(s1, i, q - i);
    }
    i = q;
  }
  return s2;
}

}  // namespace

std::vector<std::string> split_camel(std::string_view name) {
  const std::string spaced = insert_case_breaks(name);
  std::vector<std::string> parts;
  for (std::string_view piece : text::split_ws(spaced)) {
    // Length is measured before lower-casing, which can lengthen a piece.
    if (text::cp_length(piece) >= 3) parts.push_back(text::to_lower(piece));
  }
  return parts;
}

namespace {
constexpr std::size_t kLinearSearchLimit = 16;
}

bool TokenList::seen(const std::string& token) const {
  if (tokens_.size() <= kLinearSearchLimit)
    return std::find(tokens_.begin(), tokens_.end(), token) != tokens_.end();
  return index_.count(token) != 0;
}

void TokenList::add(std::string_view word) {
  const std::string lowered = text::to_lower(word);
  const std::string_view stripped = text::strip_chars(lowered, "_");
  if (text::cp_length(stripped) < 3) return;
  std::string token(stripped);
  if (seen(token)) return;
  tokens_.push_back(std::move(token));
  if (tokens_.size() > kLinearSearchLimit) {
    if (index_.empty()) {
      index_.insert(tokens_.begin(), tokens_.end());
    } else {
      index_.insert(tokens_.back());
    }
  }
}

void TokenList::add_name(std::string_view name) {
  add(name);
  for (const std::string& part : split_camel(name)) add(part);
}

std::vector<std::string> TokenList::take(std::size_t cap) {
  if (tokens_.size() > cap) tokens_.resize(cap);
  index_.clear();
  return std::move(tokens_);
}

std::vector<std::string> name_keywords(std::string_view name) {
  TokenList tokens;
  tokens.add_name(name);
  // Pieces between underscores, empty ones included (the rule drops them).
  for (std::string_view piece : text::split(name, "_")) tokens.add(piece);
  return tokens.take(10);
}

}  // namespace quorvel::scanweave
