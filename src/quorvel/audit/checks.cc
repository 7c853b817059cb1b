// The check table: order and labels of the audit run's progress lines.
#include "quorvel/audit/checks.h"

namespace quorvel::audit {

namespace {
// Each wrapper gives a check the one signature the table needs, graph and root in and a
// json::Value out; checks that take no root, like this one, leave the path unnamed and ignore it.
json::Value dead_exports(const json::Value& g, const fs::path&) { return check_dead_exports(g); }
json::Value test_coverage(const json::Value& g, const fs::path& r) { return check_test_coverage(g, r); }
json::Value circular_deps(const json::Value& g, const fs::path&) { return check_circular_deps(g); }
json::Value copy_paste(const json::Value& g, const fs::path&) { return check_copy_paste(g); }
json::Value db_in_routes(const json::Value& g, const fs::path& r) { return check_db_in_routes(g, r); }
json::Value todos(const json::Value& g, const fs::path& r) { return check_todos(g, r); }
json::Value error_handling(const json::Value& g, const fs::path& r) {
  return check_missing_error_handling(g, r);
}
}  // namespace

// Rows run in this order and their labels print in it; each key names where the findings land in
// the report, and debt.cc reads those same keys, so renaming one here cuts it off from the score
// and the roadmap.
const Check kChecks[7] = {
    {"dead_exports", "dead exports", dead_exports},
    {"test_coverage", "test coverage", test_coverage},
    {"circular_deps", "circular deps", circular_deps},
    {"copy_paste", "copy-paste", copy_paste},
    {"db_in_routes", "DB in routes", db_in_routes},
    {"todos", "TODOs", todos},
    {"missing_error_handling", "error handling", error_handling},
};

}  // namespace quorvel::audit
