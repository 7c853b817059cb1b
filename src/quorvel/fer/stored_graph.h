// fer's stored graph: the data directory is created on demand, and
// load_graph returns the graph stored there or builds and stores it with a
// first scan of the default project root.
#pragma once

#include <filesystem>

#include "quorvel/common/json.h"

namespace quorvel::fer {

// Creates DATA_DIR with its missing parents; an existing directory is fine.
// Throws std::filesystem::filesystem_error (e.g. a file in its place).
void ensure_data_dir();

// The graph at GRAPH_JSON (one leading byte-order mark dropped, strict
// UTF-8, must be a JSON object), or, when no such file exists, a first scan
// of DEFAULT_ROOT written there atomically and returned. Throws on any
// failure (unreadable, invalid, not an object, write failure).
json::Value load_graph();

// The same against explicit locations (for tests and other callers).
json::Value load_graph_at(const std::filesystem::path& graph_json,
                          const std::filesystem::path& data_dir,
                          const std::filesystem::path& default_root);

}  // namespace quorvel::fer
