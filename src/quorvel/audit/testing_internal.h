// Helpers for the auditor's unit tests: graphs from JSON text and project
// trees in a temporary directory.
#pragma once

#include <string>
#include <string_view>

#include "quorvel/common/json.h"
#include "support/testing.h"

namespace quorvel::audit::testing {

using quorvel::testing::TempDir;
using quorvel::testing::write_file;

inline json::Value graph(std::string_view text) { return json::parse(text); }

// Compact one-line form for comparing results.
inline std::string line(const json::Value& v) { return json::dumps(v, json::Style::OneLine); }

}  // namespace quorvel::audit::testing
