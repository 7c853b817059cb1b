// Test helper for the SQLite store: a query's rows as short texts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/scanweave/sqlite_store.h"

namespace quorvel::scanweave::testing {

// One query's rows, each as "v1|v2|..." with NULL shown as "NULL".
inline std::vector<std::string> query(const std::filesystem::path& db, const char* sql) {
  Store s(db, false);
  Statement st(s.db(), sql);
  std::vector<std::string> rows;
  while (st.step()) {
    std::string row;
    for (int i = 0; i < st.column_count(); ++i) {
      if (i) row += "|";
      row += st.column_is_null(i) ? std::string("NULL") : std::string(st.column_text(i));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace quorvel::scanweave::testing
