// C# symbols (.cs): an unanchored type pass, then a method pass. Visibility
// is a plain search for "public" in a short window from the start of each
// match, counted in characters; the window may reach into the name itself.
#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {

// Code points, not bytes: a non-ASCII character in the window counts once.
constexpr std::size_t kTypeWindow = 20;
constexpr std::size_t kMethodWindow = 30;

bool public_within(std::string_view text, std::size_t start, std::size_t chars) {
  return text::cp_prefix(text.substr(start), chars).find("public") != std::string_view::npos;
}

// Keywords the method pattern can capture as a name; they are dropped
// before the recorder, so they never count as seen.
bool skipped_method_name(std::string_view name) {
  return name == "if" || name == "for" || name == "while" || name == "return" || name == "new" ||
         name == "class";
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_cs(std::string_view content, std::string_view file_path) {
  using regex::Regex;
  // No flags: a match may begin anywhere, comments and strings included.
  static const Regex kType(
      R"((?:public|internal|private|protected)\s+(?:(?:static|abstract|sealed|partial|new|override|virtual|extern|unsafe)\s+)*(?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))");
  static const Regex kMethod(
      R"((?:public|private|protected|internal)\s+(?:static\s+)?(?:async\s+)?(?:virtual\s+|override\s+)?(?!class\b|if\b|for\b|while\b|return\b|new\b)[\w<>\[\]?]+\s+([A-Za-z_]\w*)\s*\()");

  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowJavaCsDartSwift));

  for (const auto& m : kType.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", public_within(content, m.start(), kTypeWindow));

  for (const auto& m : kMethod.finditer(content)) {
    const std::string_view name = m.group(1);
    if (skipped_method_name(name)) continue;
    rec.add(name, rec.line_of(m.start()), "use_case",
            public_within(content, m.start(), kMethodWindow));
  }

  return rec.take();
}

}  // namespace quorvel::scanweave
