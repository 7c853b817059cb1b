// C and C++ symbols (.c .cpp .h .hpp): macro-annotated types, enums and
// functions first, then plain type and namespace declarations, then function
// definitions. Every record is exported; the first pass to name a symbol wins.
#include <array>

#include "quorvel/common/regex.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

namespace {

// Statement keywords that the two function passes would otherwise take for
// names (`if (x) {`, `while (...) {`, ...). The type passes ignore this list.
constexpr std::array<std::string_view, 9> SKIP = {
    "if", "for", "while", "switch", "return", "sizeof", "catch", "else", "do",
};

bool skipped(std::string_view name) {
  for (std::string_view w : SKIP)
    if (w == name) return true;
  return false;
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content,
                                                std::string_view file_path) {
  using regex::MULTILINE;
  using regex::Regex;
  // 1. UCLASS/USTRUCT/UINTERFACE(...) at column 0, then the class or struct.
  static const Regex kMacroType(
      R"(^(?:UCLASS|USTRUCT|UINTERFACE)\s*\([^)]*\)\s*\n\s*(?:class|struct)\s+(?:\w+_API\s+)?([A-Za-z_]\w*))",
      MULTILINE);
  // 2. UENUM(...) at column 0, then the enum.
  static const Regex kMacroEnum(
      R"(^UENUM\s*\([^)]*\)\s*\n\s*enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))", MULTILINE);
  // 3. UFUNCTION(...), possibly indented, then a declaration (no body needed).
  static const Regex kMacroFunction(
      R"(^\s*UFUNCTION\s*\([^)]*\)\s*\n\s*(?:virtual\s+|static\s+|FORCEINLINE\s+)*[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\()",
      MULTILINE);
  // 4. class/struct/union/namespace (group 1) or enum (group 2).
  static const Regex kDeclaration(
      R"(^\s*(?:class|struct|union|namespace)\s+(?:\w+_API\s+)?([A-Za-z_]\w*)|^\s*enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))",
      MULTILINE);
  // 5. Function definitions. The lazy prefix may span lines; on long runs of
  // prose it backtracks heavily, which the JIT keeps affordable.
  static const Regex kDefinition(R"(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\{)", MULTILINE);

  SymbolRecorder rec(file_path, content, EndRule::lines_after(kWindowRustGoC));

  for (const auto& m : kMacroType.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", true);

  for (const auto& m : kMacroEnum.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", true);

  for (const auto& m : kMacroFunction.finditer(content)) {
    if (skipped(m.group(1))) continue;
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", true);
  }

  for (const auto& m : kDeclaration.finditer(content)) {
    const std::string_view name = !m.group(1).empty() ? m.group(1) : m.group(2);
    if (name.empty()) continue;
    // The declaring keyword is the first word of the match; a match may
    // start with blank lines, hence the whitespace split.
    const auto words = text::split_ws(m.group(0));
    const bool is_namespace = !words.empty() && words.front() == "namespace";
    rec.add(name, rec.line_of(m.start()), is_namespace ? "utility" : "model", true);
  }

  for (const auto& m : kDefinition.finditer(content)) {
    if (skipped(m.group(1))) continue;
    rec.add(m.group(1), rec.line_of(m.start()), "use_case", true);
  }

  return rec.take();
}

}  // namespace quorvel::scanweave
