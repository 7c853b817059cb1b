// TypeScript and JavaScript symbols (.ts .tsx .js .jsx): six line-anchored
// passes over the raw text. The first pass that names a symbol fixes its
// record, so the pass order below is part of the behaviour.
#include "quorvel/common/regex.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_common.h"

namespace quorvel::scanweave {

std::vector<SymbolRecord> extract_symbols_ts(std::string_view content, std::string_view file_path) {
  using regex::MULTILINE;
  using regex::Regex;
  // Route handlers: `export [async] function GET(`; the verb is the name.
  static const Regex kRoute(
      R"(^export\s+(?:async\s+)?function\s+(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)\s*[\(<])",
      MULTILINE);
  // Function declarations; group 1 (`export`) decides visibility.
  static const Regex kFunction(
      R"(^(export\s+)?(default\s+)?(async\s+)?function\s+([A-Za-z_]\w*)\s*[\(<])", MULTILINE);
  // Exported `const`/`let` bound to a function or an arrow function.
  static const Regex kFunctionValue(
      R"(^export\s+(?:const|let)\s+([A-Za-z_]\w*)\s*=\s*(?:async\s+)?(?:function|\([^)]*\)\s*=>|\w+\s*=>))",
      MULTILINE);
  // Interfaces and type aliases.
  static const Regex kInterface(R"(^(export\s+)?(?:interface|type)\s+([A-Za-z_]\w*)\s*[={<])",
                                MULTILINE);
  // Classes (`abstract` is not accepted).
  static const Regex kClass(R"(^(export\s+)?(?:default\s+)?class\s+([A-Za-z_]\w*))", MULTILINE);
  // Schema constants built with a `z.` call; exported whatever the keyword.
  static const Regex kSchema(R"(^(?:export\s+)?const\s+([A-Za-z_]\w*[Ss]chema)\s*=\s*z\.)",
                             MULTILINE);

  SymbolRecorder rec(file_path, content, EndRule::brace_block());

  for (const auto& m : kRoute.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "api_route", "high", true);

  for (const auto& m : kFunction.finditer(content)) {
    const std::string_view name = m.group(4);
    const bool exported = m.matched(1);  // `default` alone does not export
    const Classification c = classify_ts(name, exported);
    // Route-named functions belong to passes 1 and 3; dropping them here,
    // before the recorder, leaves the name free for those passes.
    if (c.symbol_type == "api_route") continue;
    rec.add(name, rec.line_of(m.start()), c.symbol_type, c.confidence, exported);
  }

  for (const auto& m : kFunctionValue.finditer(content)) {
    const std::string_view name = m.group(1);
    const Classification c = classify_ts(name, true);
    rec.add(name, rec.line_of(m.start()), c.symbol_type, c.confidence, true);
  }

  for (const auto& m : kInterface.finditer(content))
    rec.add(m.group(2), rec.line_of(m.start()), "model", "high", m.matched(1));

  for (const auto& m : kClass.finditer(content))
    rec.add(m.group(2), rec.line_of(m.start()), "model", "high", m.matched(1));

  for (const auto& m : kSchema.finditer(content))
    rec.add(m.group(1), rec.line_of(m.start()), "model", "high", true);

  return rec.take();
}

}  // namespace quorvel::scanweave
