// The seven code-health checks and the table the audit run walks. Each
// check is a function of the loaded graph (and, for those that look at
// sources or sizes, the project root); each returns its findings as JSON
// values in the form the reports store. Malformed graph content raises
// AuditError (values.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::audit {

namespace fs = std::filesystem;

// Exported code symbols that no "imports" or "references" edge names:
// [{file, symbol, line, type}], sorted by file, at most 50.
json::Array check_dead_exports(const json::Value& graph);

// Code files without a test file of the same cleaned stem:
// {total_code_files, tested_files, coverage_pct, untested (at most 15)}.
json::Object check_test_coverage(const json::Value& graph, const fs::path& root);

// Cycles among "imports"/"references" edges: [[id, ...], ...].
json::Array check_circular_deps(const json::Value& graph);

// Symbols of at least 10 lines sharing a body hash:
// [{copies, lines, symbols: [{file, name, line}]}], largest first, at most 12.
json::Array check_copy_paste(const json::Value& graph);

// Database calls in route-like code files:
// [{file, count, lines, patterns}], most calls first, at most 10.
json::Array check_db_in_routes(const json::Value& graph, const fs::path& root);

// TODO/FIXME/HACK/XXX lines of code files: [{file, line, text}], at most 40.
json::Array check_todos(const json::Value& graph, const fs::path& root);

// Symbols calling out over the network without try/catch/except/rescue:
// [{file, symbol, line}], at most 25.
json::Array check_missing_error_handling(const json::Value& graph, const fs::path& root);

// One row per check, in the order the run performs them.
struct Check {
  std::string_view key;    // key of the findings in the report
  std::string_view label;  // progress label
  json::Value (*run)(const json::Value& graph, const fs::path& root);
};
extern const Check kChecks[7];

}  // namespace quorvel::audit
