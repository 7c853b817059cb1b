// The table of languages and what is derived from it: the language of an
// extension, the scannable, symbol and path-mention extension sets, and the
// compiled patterns of a language's rows. A builder with other extractors
// (the syntax-tree one) keys its own table on `Language::name`.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "quorvel/scanweave/languages/language.h"

namespace quorvel::scanweave {

// Every language, in table order.
std::span<const Language* const> languages();

// The language one of whose extensions equals `ext` exactly (no case
// folding: callers pass a lower-cased extension or a suffix as written), or
// nullptr.
const Language* language_for(std::string_view ext);

// Whether `ext` (exact) belongs to some language, or to one with a symbol
// extractor.
bool is_scannable_ext(std::string_view ext);
bool is_symbol_ext(std::string_view ext);

// Every extension of every language, or of those with a symbol extractor,
// in table order.
std::vector<std::string_view> scannable_extensions();
std::vector<std::string_view> symbol_extensions();

// The extensions a path mention may end in, without their dot, longer ones
// before shorter ones so that the first that the text continues with is the
// longest (app.tsx, app.json).
std::span<const std::string_view> mention_extensions();

// A language's row patterns compiled, parallel to its row spans. Compiled
// on the first call for that language (safe from several threads); rows of
// any language with the same text and flags share one pattern.
struct CompiledRows {
  std::vector<const regex::Regex*> relations, keywords, summary;
};
const CompiledRows& compiled_rows(const Language& language);

// One pattern compiled on its first use and shared by every caller that
// asks for the same text and flags; `pattern.text` must live as long as the
// program (the rows' literals do). Throws regex::RegexError when the
// pattern does not compile.
const regex::Regex& compiled(const Pattern& pattern);

}  // namespace quorvel::scanweave
