// The seam between the scan and the symbol extractors: the record every
// extractor returns, the dispatch by extension, and symbol nodes with their
// "contains" edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/scanweave/graph.h"

namespace quorvel::scanweave {

struct SymbolRecord {
  std::string id;           // file id + "::" + name
  std::string name;
  std::string symbol_type;  // api_route, hook, use_case, utility, model
  std::int64_t line_start = 0;
  std::int64_t line_end = 0;
  std::string body_hash;
  std::string confidence;   // high, medium
  bool exported = false;
  std::vector<std::string> keywords;

  json::Object as_dict() const;  // the nine keys in order
};

// Symbol records of one file by its extension (exact match); empty for an
// extension no extractor serves. `file_id` prefixes every symbol id.
std::vector<SymbolRecord> extract_symbols_for_file(std::string_view file_id,
                                                   std::string_view content,
                                                   std::string_view ext);

// Appends one symbol node and one "contains" edge per record, growing each
// list once. The records
// are taken by value so that a caller done with them can move them in.
void append_symbol_nodes(const std::string& file_id, const std::string& ext,
                         std::vector<SymbolRecord> records,
                         std::vector<Node>& nodes, std::vector<Edge>& edges);

}  // namespace quorvel::scanweave
