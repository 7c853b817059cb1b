// The working state of one pack call, shared by the section builders.
// Internal to packwright.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "quorvel/common/json.h"
#include "quorvel/packwright/node_index.h"
#include "quorvel/packwright/packwright.h"

namespace quorvel::packwright {

struct PackState {
  const json::Value& summaries;
  const json::Value& graph;
  const std::filesystem::path& project_root;
  long long token_budget;
  long long max_read_targets;
  const json::Array& edges_list;
  std::vector<std::string> file_ids;        // retrieval order, duplicates kept
  std::unordered_set<std::string> chosen_set;
  long long remaining = 0;                  // may go negative
  mutable std::unique_ptr<NodeIndex> index; // built on first use
  const PackGraph* packed = nullptr;        // the graph's load for packing, if so loaded
};

// The node index of the state's graph for its file ids, built on first use
// (json::TypeError when the graph's "nodes" is not a list).
const NodeIndex& node_index(const PackState& state);

// Each builder returns its section text (empty when not produced) and
// lowers state.remaining as the budget rules say.
std::string relevant_files_section(const PackState& state);
std::string key_code_section(PackState& state);
std::string recommended_reads_section(PackState& state);
std::string key_relationships_section(const PackState& state);

// The fence tag of a file id: the text after the last "." of the whole id,
// mapped for the common languages.
std::string lang_tag(const std::string& base_file);

// The part of `path` after its last "/", or `path` when it has none.
std::string_view basename_of(std::string_view path);

}  // namespace quorvel::packwright
