// AUDIT_CONTEXT.md: a short Markdown brief of an audit for the coding
// assistant: score, coverage, key counts, the roadmap and instructions.
#pragma once

#include <filesystem>
#include <string>

#include "quorvel/common/json.h"

namespace quorvel::audit {

namespace fs = std::filesystem;

// The file's text (no line feed after the last line). AuditError when `r`
// has no debt_score.
std::string audit_context_text(const json::Object& r);

// Writes the text to ROOT/.ferrule/AUDIT_CONTEXT.md atomically (never
// through a link planted at that name, nor into a .ferrule that leads out
// of the project); the directory is not created, so a missing .ferrule is
// an error. Returns the path written.
fs::path write_audit_context(const fs::path& root, const json::Object& r);

}  // namespace quorvel::audit
