// Swift symbols (.swift): column-0 type declarations, then `func` at any
// indentation. A record is exported unless "private" occurs in the first 30
// characters of its match, which may begin on blank lines above it.
#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {

constexpr std::size_t kPrivateWindow = 30;  // code points, not bytes

bool private_within(std::string_view text, std::size_t start) {
  return text::cp_prefix(text.substr(start), kPrivateWindow).find("private") !=
         std::string_view::npos;
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_swift(std::string_view content,
                                                std::string_view file_path) {
  using regex::MULTILINE;
  using regex::Regex;
  // Both patterns read a run of modifier words, each with the white space
  // after it, newlines included, so a run can cover many lines. Written
  // plainly, a run that does not end in the keyword is read again from
  // every line start inside it: quadratic ("@a\n" * 100000 + "func" took
  // about a minute; symbol_extractors_bench.cc). Two changes keep the
  // results and make each run read once:
  // - The run and the white space are possessive (*+). Giving any of it
  //   back cannot help: every run element and the keyword begin with a
  //   letter or "@", never with white space; no element's word is the
  //   beginning of the keyword or of another element's word followed by
  //   white space ("class" is both an element and a keyword only in
  //   kFunction, where the keyword is "func"); and a word given back from
  //   "@\w+" would leave a word character where white space must follow.
  // - (*SKIP) after the run: when the keyword does not follow, the next
  //   attempt starts where the run ended instead of at the next line start.
  //   A line start inside the run lies right after a newline that the run's
  //   white space took, so a run from there begins at the same element
  //   boundary, ends at the same place and fails the same way.
  // Types at column 0 after modifiers of a fixed list (no attributes).
  static const Regex kType(
      R"(^(?:public\s++|private\s++|internal\s++|open\s++|final\s++|fileprivate\s++)*+(*SKIP)(?:class|struct|enum|protocol|actor)\s+([A-Za-z_]\w*))",
      MULTILINE);
  // Functions at any indentation after modifiers or argument-less attributes.
  static const Regex kFunction(
      R"(^\s*+(?:public\s++|private\s++|internal\s++|open\s++|static\s++|class\s++|mutating\s++|override\s++|@\w++\s++)*+(*SKIP)func\s+([A-Za-z_]\w*))",
      MULTILINE);

  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowJavaCsDartSwift));

  for (const auto& m : kType.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", !private_within(content, m.start()));

  for (const auto& m : kFunction.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", !private_within(content, m.start()));

  return rec.take();
}

}  // namespace quorvel::scanweave
