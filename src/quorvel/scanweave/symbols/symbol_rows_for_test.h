// Test support for the extractor tables: one row per expected record with
// the fields the extraction rules decide, printed one record per line so a
// failing table shows the whole difference at once.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/scanweave/symbols/symbols.h"

namespace quorvel::scanweave::testing {

struct Row {
  std::string_view name;
  std::string_view type;
  std::int64_t line_start;
  std::int64_t line_end;
  bool exported;
  std::string_view confidence;
};

// A snippet and the records it must give, in discovery order.
struct Case {
  std::string_view label;
  std::string source;
  std::vector<Row> rows;
};

inline std::string show_row(std::string_view name, std::string_view type, std::int64_t start,
                            std::int64_t end, bool exported, std::string_view confidence) {
  std::ostringstream out;
  out << name << ' ' << type << ' ' << start << '-' << end << ' '
      << (exported ? "exported" : "private") << ' ' << confidence << '\n';
  return out.str();
}

inline std::string show(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows)
    out += show_row(r.name, r.type, r.line_start, r.line_end, r.exported, r.confidence);
  return out;
}

inline std::string show(const std::vector<SymbolRecord>& records) {
  std::string out;
  for (const SymbolRecord& r : records)
    out += show_row(r.name, r.symbol_type, r.line_start, r.line_end, r.exported, r.confidence);
  return out;
}

// A fixture file under tests/fixtures/symbols/, read as bytes.
inline std::string read_fixture(std::string_view relative) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/symbols/" +
                       std::string(relative),
                   std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// `count` lines "l0" ... with `line` replaced by `decl`.
inline std::string numbered_lines(int count, int line, std::string_view decl) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += i == line ? std::string(decl) : "l" + std::to_string(i);
    out += '\n';
  }
  return out;
}

}  // namespace quorvel::scanweave::testing
