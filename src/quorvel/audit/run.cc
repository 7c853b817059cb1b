// The audit run over the check table.
#include "quorvel/audit/run.h"

#include <string>

#include "quorvel/audit/checks.h"
#include "quorvel/audit/debt.h"
#include "quorvel/audit/inputs.h"

namespace quorvel::audit {

// The graph is loaded once and shared by every check; debt_score is set last so it scores the
// complete report.
std::optional<AuditResult> run_audit(const fs::path& root, std::FILE* progress) {
  AuditResult r;
  r.graph = load_graph(root);
  // An empty graph map ends the run before any check starts.
  if (r.graph.as_object().empty()) {
    const std::string msg = "No info_graph.json found in " + root.string() +
                            "/.ferrule/\nRun `ferc .` first to build the graph, then re-run the audit.\n";
    std::fputs(msg.c_str(), progress);
    std::fflush(progress);
    return std::nullopt;
  }
  for (const Check& check : kChecks) {
    // The label is written and flushed before the check runs, so a check that throws leaves its
    // label on the line without "done".
    std::fprintf(progress, "  %.*s...  ", int(check.label.size()), check.label.data());
    std::fflush(progress);
    r.report.set(std::string(check.key), check.run(r.graph, root));
    std::fputs("done\n", progress);
    std::fflush(progress);
  }
  r.report.set("debt_score", debt_score(r.report));
  return r;
}

}  // namespace quorvel::audit
