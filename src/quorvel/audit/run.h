// One audit pass: load the graph, run the seven checks with a progress
// line each, and score the debt.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>

#include "quorvel/common/json.h"

namespace quorvel::audit {

namespace fs = std::filesystem;

struct AuditResult {
  json::Value graph;    // the loaded graph (only the keys the audit reads); never written out
  json::Object report;  // the seven findings in check order, then "debt_score"
};

// Runs the audit of `root` (resolved, absolute). Progress goes to
// `progress`: "  LABEL...  " flushed before each check, "done\n" after it.
// Without a usable graph, writes the two "No info_graph.json found" lines
// there instead and returns nullopt. Errors inside a check propagate (the
// head of that check is then left without "done").
std::optional<AuditResult> run_audit(const fs::path& root, std::FILE* progress);

}  // namespace quorvel::audit
