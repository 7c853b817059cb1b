// Symbol dispatch by extension through the language table (exact,
// case-sensitive: the scan lower-cases extensions, not the dispatch),
// symbol nodes and "contains" edges.
#include "quorvel/scanweave/languages/languages.h"
#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave {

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
  const Language* language = language_for(ext);
  if (language == nullptr || language->symbols == nullptr) return {};
  return language->symbols(content, file_id);
}

void append_symbol_nodes(const std::string& file_id, const std::string& ext,
                         std::vector<SymbolRecord> records, std::vector<Node>& nodes,
                         std::vector<Edge>& edges) {
  // Fields are moved, not copied: on the Go tree copying them was a tenth of
  // the scan (bench/README.md). The lists grow once, to their exact size:
  // a scan's graph keeps every file's lists as they are, and the room a
  // doubling list leaves unused was a tenth of its peak memory.
  nodes.reserve(nodes.size() + records.size());
  edges.reserve(edges.size() + records.size());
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
