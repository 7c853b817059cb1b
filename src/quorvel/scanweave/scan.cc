// The in-memory scan driver, the graph file writer and the reader of the
// previous graph's file nodes for a re-scan.
#include "quorvel/scanweave/scan.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/common/paths.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/walk.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

const json::Object* JsonPriorNodes::match(const std::string& id, std::string_view hash) {
  const json::Value* entry = nodes_.find(id);
  if (!entry) return nullptr;
  if (!entry->is_object()) throw ScanError("prior entry for '" + id + "' is not a map");
  const json::Value* stored = entry->as_object().find("file_hash");
  if (!stored || !stored->is_string() || stored->as_string() != hash) return nullptr;
  return &entry->as_object();
}

namespace {

InfoGraph scan_with(const fs::path& root, JsonPriorNodes* prior) {
  InfoGraph graph;
  graph.root = root.native();
  std::vector<fs::path> files = walk_files(root);

  detail::OrderedState state;
  if (prior && prior->size() != 0) state.prior = prior;
  const fs::path root_resolved = files.empty() ? fs::path() : paths::resolve(root);

  std::vector<Edge> edges;
  detail::scan_files(files, root_resolved, [&](detail::ScannedFile&& f) {
    std::size_t symbols = 0;
    detail::commit_file(std::move(f), state, graph.nodes, edges, symbols);
  });

  graph.edges = dedupe_edges(std::move(edges));
  edges = {};
  for (const Node& n : graph.nodes)
    if (n.kind == "symbol") ++graph.symbol_count;
  return graph;
}

}  // namespace

InfoGraph scan(const fs::path& root, const json::Object* existing_nodes) {
  if (!existing_nodes) return scan_with(root, nullptr);
  JsonPriorNodes prior(*existing_nodes);
  return scan_with(root, &prior);
}

InfoGraph scan(const fs::path& root, json::Object&& existing_nodes) {
  json::Object owned = std::move(existing_nodes);
  JsonPriorNodes prior(owned, true);
  return scan_with(root, &prior);
}

json::Object InfoGraph::to_json() const {
  json::Array node_list;
  node_list.reserve(nodes.size());
  for (const Node& n : nodes) node_list.emplace_back(n.as_dict());
  json::Array edge_list;
  edge_list.reserve(edges.size());
  for (const Edge& e : edges) edge_list.emplace_back(e.as_dict());
  return json::Object{{"root", root},
                      {"node_count", node_count()},
                      {"edge_count", edge_count()},
                      {"file_count", file_count()},
                      {"symbol_count", symbol_count},
                      {"nodes", std::move(node_list)},
                      {"edges", std::move(edge_list)}};
}

void write_graph_json(const fs::path& path, const InfoGraph& graph) {
  files::write_atomic_stream(path, [&](std::FILE* f) {
    json::StreamWriter w(f, json::Style::Indent2);
    w.begin_object();
    w.key("root");
    w.value(graph.root);
    w.key("node_count");
    w.value(graph.node_count());
    w.key("edge_count");
    w.value(graph.edge_count());
    w.key("file_count");
    w.value(graph.file_count());
    w.key("symbol_count");
    w.value(graph.symbol_count);
    w.key("nodes");
    w.begin_array();
    for (const Node& n : graph.nodes) n.write_to(w);
    w.end_array();
    w.key("edges");
    w.begin_array();
    for (const Edge& e : graph.edges) e.write_to(w);
    w.end_array();
    w.end_object();
    w.flush();
  });
}

json::Object previous_file_nodes(const fs::path& path) {
  // Only a regular file is read: a FIFO or device would block or never end,
  // and a link is about to be replaced by the new graph, not followed.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  try {
    json::Value doc = json::parse_file(path, json::ParseOptions{});
    if (!doc.is_object()) return {};
    json::Value* nodes = doc.as_object().find("nodes");
    if (!nodes) return {};
    if (!nodes->is_array()) {
      // Iterating a non-empty map or text yields non-map elements: a failure.
      return {};
    }
    json::Object out;
    // Elements are moved out of the parsed document so that no stored
    // content is held twice.
    for (json::Value& el : nodes->as_array()) {
      if (!el.is_object()) return {};
      json::Object& obj = el.as_object();
      const json::Value* kind = obj.find("kind");
      if (!kind || !kind->is_string() || kind->as_string() != "file") continue;
      const json::Value* id = obj.find("id");
      if (!id || id->is_array() || id->is_object()) return {};
      // An id that is not text can never equal a file id: unreachable.
      if (!id->is_string()) continue;
      std::string key = id->as_string();
      out.set(std::move(key), std::move(el));
    }
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvel::scanweave
