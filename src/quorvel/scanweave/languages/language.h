// What one language is to the scan: its name, its (lower-cased)
// extensions, its symbol extractor and the rows of the relation, keyword
// and summary rules that run for its files. Each language file defines one
// `Language` (or a family of them) and the table in languages.cc lists them.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave {

// A rule's pattern. Rows with the same text and flags share one compiled
// pattern, compiled on the first file of a language that uses it.
struct Pattern {
  const char* text;
  regex::Flags flags = regex::NONE;
};

// A relation rule: every match (or only the first) gives one edge of kind
// `rel` to the raw text of group 1.
struct RelationRow {
  Pattern pattern;
  const char* rel;
  bool first_only = false;
};

// What a keyword row does with its capture (the first group that took part).
enum class Take {
  kName,            // the name and its camel-case parts
  kNameUnlessSkip,  // the same, unless the capture is in the row's skip list
  kExportList,      // split on [,\s]+, each trimmed non-empty piece as a name
  kPythonName,      // skip "_" names; the name, then each "_" piece as a word
  kTag,             // the element name whole, without camel-case parts
};

// Calls `each` with every match of `re` in `text` (valid UTF-8), exactly as
// re.finditer(text) gives them: a faster search for a row whose matches can
// be found without running the engine at every position.
using MatchEach = void (*)(const regex::Regex& re, std::string_view text,
                           const std::function<void(const regex::Match&)>& each);

struct KeywordRow {
  Pattern pattern;
  Take take = Take::kName;
  std::span<const std::string_view> skip = {};
  MatchEach matches = nullptr;  // nullptr: re.finditer
};

// A row of declared names for the summary; rows run in order while fewer
// than five names were found.
struct SummaryRow {
  Pattern pattern;
  bool first_only = false;    // a single search, not every match
  bool skip_private = false;  // names beginning with "_" are skipped
  std::span<const std::string_view> skip = {};
};

// Where a summary's lead comes from before the first-substantial-line
// fallback.
enum class Lead {
  kFirstLine,        // the fallback only
  kPythonDocstring,  // a leading ''' or """ docstring
  kBlockComment,     // a leading /* */ or /** */ comment
};

using SymbolExtractor = std::vector<SymbolRecord> (*)(std::string_view content,
                                                      std::string_view file_path);

struct Language {
  std::string_view name;                        // unique; other builders key on it
  std::span<const std::string_view> extensions;  // lower-cased, with the dot
  SymbolExtractor symbols = nullptr;            // nullptr: no symbol nodes
  std::span<const RelationRow> relations = {};  // between the rules for all files and the path mentions
  std::span<const KeywordRow> keywords = {};    // declared-name rows, in order
  std::span<const SummaryRow> summary = {};     // declared-name rows, in order
  Lead lead = Lead::kFirstLine;
  bool mentioned = true;  // a path mention may end in one of its extensions
};

}  // namespace quorvel::scanweave
