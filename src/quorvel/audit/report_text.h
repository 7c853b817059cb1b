// The text report a person reads: overview, coverage, findings, roadmap,
// coloured with ANSI escapes only when asked.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::audit {

namespace fs = std::filesystem;

// `text` wrapped in the escape of the colour or style `code` and a reset;
// an unknown name gets no prefix but keeps the reset; `text` unchanged when
// `enabled` is false.
std::string colored(std::string_view code, std::string_view text, bool enabled);

// The report's lines joined by "\n", starting with an empty line and with
// no line feed after the last. `graph` is the loaded graph (for the
// overview counts), `r` the findings and score. AuditError when a shown
// entry lacks a key its line needs.
std::string format_report(const fs::path& root, const json::Value& graph, const json::Object& r, bool color);

}  // namespace quorvel::audit
