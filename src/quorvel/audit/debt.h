// The debt score, its colour and label, and the fix roadmap: pure
// functions of the audit findings (the report map, keys absent = empty).
#pragma once

#include <string>

#include "quorvel/common/json.h"

namespace quorvel::audit {

// 0..100: seven capped terms (coverage, dead exports, cycles, copy groups,
// DB hits, TODOs, unguarded calls), the sum capped at 100. An int unless
// the stored coverage is a float. AuditError when test_coverage is not a map.
json::Value debt_score(const json::Object& r);

// "green" below 30, "yellow" below 60, else "red".
std::string debt_color(const json::Value& score);
// "LOW" below 30, "MEDIUM" below 60, else "HIGH".
std::string debt_label(const json::Value& score);

// Up to six tasks {week, label, files, why}, in the fixed order coverage,
// database, copy-paste, cycles, dead exports, error handling.
json::Array fix_roadmap(const json::Object& r);

}  // namespace quorvel::audit
