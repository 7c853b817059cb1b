// Symbol dispatch by extension (exact, case-sensitive: the scan lower-cases
// extensions, not the dispatch), symbol nodes and "contains" edges.
#include <array>

#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave {

namespace {

using Extractor = std::vector<SymbolRecord> (*)(std::string_view content,
                                                std::string_view file_path);

struct ExtractorRow {
  std::string_view ext;
  Extractor extract;
};

// One row per extension, in the order of the language families.
constexpr std::array kExtractors = {
    ExtractorRow{".ts", extract_symbols_ts},       // TypeScript
    ExtractorRow{".tsx", extract_symbols_ts},      // TypeScript with JSX
    ExtractorRow{".js", extract_symbols_ts},       // JavaScript
    ExtractorRow{".jsx", extract_symbols_ts},      // JavaScript with JSX
    ExtractorRow{".py", extract_symbols_py},       // Python
    ExtractorRow{".rs", extract_symbols_rs},       // Rust
    ExtractorRow{".java", extract_symbols_java},   // Java
    ExtractorRow{".kt", extract_symbols_java},     // Kotlin
    ExtractorRow{".kts", extract_symbols_java},    // Kotlin script
    ExtractorRow{".scala", extract_symbols_java},  // Scala
    ExtractorRow{".cs", extract_symbols_cs},       // C#
    ExtractorRow{".rb", extract_symbols_rb},       // Ruby
    ExtractorRow{".php", extract_symbols_php},     // PHP
    ExtractorRow{".c", extract_symbols_c_cpp},     // C
    ExtractorRow{".cpp", extract_symbols_c_cpp},   // C++
    ExtractorRow{".h", extract_symbols_c_cpp},     // C/C++ header
    ExtractorRow{".hpp", extract_symbols_c_cpp},   // C++ header
    ExtractorRow{".dart", extract_symbols_dart},   // Dart
    ExtractorRow{".swift", extract_symbols_swift}, // Swift
    ExtractorRow{".go", extract_symbols_go},       // Go
};

}  // namespace

json::Object SymbolRecord::as_dict() const {
  json::Array kw;
  kw.reserve(keywords.size());
  for (const auto& k : keywords) kw.emplace_back(k);
  return json::Object{
      {"id", id},
      {"name", name},
      {"symbol_type", symbol_type},
      {"line_start", line_start},
      {"line_end", line_end},
      {"body_hash", body_hash},
      {"confidence", confidence},
      {"exported", exported},
      {"keywords", std::move(kw)},
  };
}

std::vector<SymbolRecord> extract_symbols_for_file(std::string_view file_id,
                                                   std::string_view content,
                                                   std::string_view ext) {
  for (const auto& row : kExtractors)
    if (row.ext == ext) return row.extract(content, file_id);
  return {};
}

void append_symbol_nodes(const std::string& file_id, const std::string& ext,
                         std::vector<SymbolRecord> records, std::vector<Node>& nodes,
                         std::vector<Edge>& edges) {
  // Fields are moved, not copied: on the Go tree copying them was a tenth of
  // the scan (bench/README.md).
  for (auto& r : records) {
    Node n;
    n.id = r.id;
    n.kind = "symbol";
    n.path = file_id;
    n.ext = ext;
    n.size = r.line_end - r.line_start + 1;
    n.keywords = std::move(r.keywords);
    n.symbol_type = std::move(r.symbol_type);
    n.name = std::move(r.name);
    n.line_start = r.line_start;
    n.line_end = r.line_end;
    n.body_hash = std::move(r.body_hash);
    n.confidence = std::move(r.confidence);
    n.exported = r.exported;
    nodes.push_back(std::move(n));
    edges.push_back(Edge{file_id, std::move(r.id), "contains"});
  }
}

}  // namespace quorvel::scanweave
