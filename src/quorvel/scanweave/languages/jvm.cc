// The JVM languages: Java, Kotlin, Kotlin script and Scala share one symbol
// extractor and the import rule; Java and Kotlin also share their keyword
// and summary rows, and Kotlin adds its own declarations.
#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>

#include "quorvel/scanweave/languages/language.h"
#include "quorvel/scanweave/symbols/extractors.h"

namespace quorvel::scanweave {
namespace jvm {

using regex::MULTILINE;
using regex::NONE;

constexpr std::string_view kJavaExtensions[] = {".java"};
constexpr std::string_view kKotlinExtensions[] = {".kt"};
constexpr std::string_view kKotlinScriptExtensions[] = {".kts"};
constexpr std::string_view kScalaExtensions[] = {".scala"};

constexpr RelationRow kRelations[] = {
    {{R"re(^import\s+([\w.]+))re", MULTILINE}, "imports"},
};

// The ASCII characters of \s: \t to \r, U+001C to U+001F and the space.
bool ascii_space(char c) { return (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= ' '); }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_word(char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Where the engine may start looking for a match that ends at or uses `k`:
// back from `k` over the ASCII characters `in_run` accepts, not before
// `pos`, and `pos` itself when a multi-byte character (perhaps a Unicode
// letter or blank) ends that stretch.
template <class InRun>
std::size_t run_start(std::string_view text, std::size_t pos, std::size_t k, InRun in_run) {
  std::size_t from = k;
  while (from > pos && in_run(text[from - 1])) --from;
  if (from > pos && non_ascii(text[from - 1])) from = pos;
  return from;
}

// The matches of the type row below, as its finditer gives them. Every
// match holds one of kTypeWords right after its run of modifier words and
// white space, and no run holds one (nor can one begin inside a run word
// and run on into the next word). So the first match at or after `pos`
// uses the first occurrence at or after `pos` that a match can use, and
// begins within the letters and white space that run up to it. An
// occurrence is passed over when the character before it can end no run
// (white space, the last letter of a modifier word, or a multi-byte
// character) or when no white space after it leads to a letter or "_".
// Before, the engine tried a run at every character of a file that can
// begin one, a tenth of a scan of a Java class library.
void each_type_keyword(const regex::Regex& re, std::string_view text,
                       const std::function<void(const regex::Match&)>& each) {
  static constexpr std::string_view kTypeWords[] = {"class", "interface", "enum", "record"};
  constexpr std::size_t none = std::string_view::npos, unset = none - 1;
  std::size_t next[std::size(kTypeWords)];
  std::fill(std::begin(next), std::end(next), unset);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t k = none, len = 0;
    for (std::size_t i = 0; i < std::size(kTypeWords); ++i) {
      if (next[i] == none) continue;  // none left
      if (next[i] == unset || next[i] < pos) next[i] = text.find(kTypeWords[i], pos);
      if (next[i] < k) {
        k = next[i];
        len = kTypeWords[i].size();
      }
    }
    if (k == none) return;
    const char before = k > 0 ? text[k - 1] : '\0';
    bool usable = k > 0 && (ascii_space(before) || non_ascii(before) || before == 'c' ||
                            before == 'e' || before == 'd' || before == 'l');
    std::size_t after = k + len;
    if (usable) {
      usable = after < text.size() && (ascii_space(text[after]) || non_ascii(text[after]));
      while (after < text.size() && ascii_space(text[after])) ++after;
      usable = usable && after < text.size() &&
               (ascii_letter(text[after]) || text[after] == '_' || non_ascii(text[after]));
    }
    if (!usable) {
      pos = k + 1;
      continue;
    }
    const std::size_t from =
        run_start(text, pos, k, [](char c) { return ascii_letter(c) || ascii_space(c); });
    const std::optional<regex::Match> m = re.search_valid(text, from);
    if (!m) return;
    each(*m);
    pos = m->end();
  }
}

// Whether a match of the method row below can end with the "(" at `k`:
// white space may stand before it, then a name led by white space, then
// the last character of a type. Multi-byte characters are left to the
// engine (Unicode letters and white space).
bool method_paren_usable(std::string_view text, std::size_t k) {
  std::size_t j = k;
  while (j > 0 && ascii_space(text[j - 1])) --j;
  if (j == 0 || !(ascii_word(text[j - 1]) || non_ascii(text[j - 1]))) return false;
  while (j > 0 && ascii_word(text[j - 1])) --j;
  if (j == 0 || !(ascii_space(text[j - 1]) || non_ascii(text[j - 1]))) return false;
  if (non_ascii(text[j - 1])) return true;
  while (j > 0 && ascii_space(text[j - 1])) --j;
  if (j == 0) return false;
  const char c = text[j - 1];
  return ascii_word(c) || non_ascii(c) || c == '<' || c == '>' || c == '[' || c == ']';
}

// The matches of the method row below, as its finditer gives them. A match
// holds one "(", its last character, and nothing else in it is a "(" (the
// run, the type, the name and white space). So the first match at or after
// `pos` either ends at the first "(" at or after `pos` or begins after it;
// one that ends there begins within the word characters, "<>[]" and white
// space that run up to it, and the engine, given the text only up to that
// "(", finds it there or finds that there is none. Each "(" is looked at
// once, and the engine only reads back from a "(" that a declaration can
// end with (not a call after a "." or an "if ("). Before, it tried a run at
// every character that can begin one: a sixth of a scan of a Java class
// library.
void each_method_keyword(const regex::Regex& re, std::string_view text,
                         const std::function<void(const regex::Match&)>& each) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t k = text.find('(', pos);
    if (k == std::string_view::npos) return;
    if (method_paren_usable(text, k)) {
      const std::size_t from = run_start(text, pos, k, [](char c) {
        return ascii_word(c) || ascii_space(c) || c == '<' || c == '>' || c == '[' || c == ']';
      });
      if (const std::optional<regex::Match> m = re.search_valid(text.substr(0, k + 1), from)) each(*m);
    }
    pos = k + 1;
  }
}

// Types, then methods. A match never starts just after a blank (one
// starting on that blank would come first, and no match ends in a blank),
// so the look-behind changes no result; it keeps long blank runs linear.
// (Guarding modifier words too costs 5x on ordinary files.)
constexpr KeywordRow kJavaKeywords[] = {
    {{R"re((?<!\s)(?:public|private|protected|static|final|\s)+(?:class|interface|enum|record)\s+([A-Za-z_]\w*))re", NONE},
     Take::kName, {}, each_type_keyword},
    {{R"re((?<!\s)(?:public|private|protected|static|final|\s)+(?!class|if|for|while|return)\w[\w<>\[\]]*\s+([A-Za-z_]\w*)\s*\()re", NONE},
     Take::kName, {}, each_method_keyword},
};

constexpr KeywordRow kKotlinKeywords[] = {
    kJavaKeywords[0],
    kJavaKeywords[1],
    // Kotlin declarations
    {{R"re(^(?:(?:public|private|internal|protected|open|data|sealed|abstract)\s+)*(?:class|object|interface|fun)\s+([A-Za-z_]\w*))re", MULTILINE}},
};

constexpr SummaryRow kSummary[] = {
    // types and functions
    {{R"re((?:class|interface|enum|fun|record)\s+([A-Za-z_]\w*))re", NONE}},
};

}  // namespace jvm

extern constinit const Language kJava = {
    .name = "Java",
    .extensions = jvm::kJavaExtensions,
    .symbols = extract_symbols_java,
    .relations = jvm::kRelations,
    .keywords = jvm::kJavaKeywords,
    .summary = jvm::kSummary,
};

extern constinit const Language kKotlin = {
    .name = "Kotlin",
    .extensions = jvm::kKotlinExtensions,
    .symbols = extract_symbols_java,
    .relations = jvm::kRelations,
    .keywords = jvm::kKotlinKeywords,
    .summary = jvm::kSummary,
};

// Scripts get symbols and imports only.
extern constinit const Language kKotlinScript = {
    .name = "Kotlin script",
    .extensions = jvm::kKotlinScriptExtensions,
    .symbols = extract_symbols_java,
    .relations = jvm::kRelations,
};

extern constinit const Language kScala = {
    .name = "Scala",
    .extensions = jvm::kScalaExtensions,
    .symbols = extract_symbols_java,
    .relations = jvm::kRelations,
};

}  // namespace quorvel::scanweave
