// The in-memory scan driver, the graph file writer and the reader of the
// previous graph's file nodes for a re-scan.
#include "quorvel/scanweave/scan.h"

#include <sys/stat.h>

#include <functional>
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

std::string JsonPriorNodes::take_text(const json::Value& v) {
  if (texts_) {
    if (std::optional<std::string> text = texts_->text_of(v.as_string())) return std::move(*text);
  }
  return PriorNodes::take_text(v);
}

namespace {

// `prior_ready` is called once the walk is done and gives the prior nodes.
InfoGraph scan_with(const fs::path& root, const std::function<JsonPriorNodes*()>& prior_ready) {
  InfoGraph graph;
  graph.root = root.native();
  std::vector<fs::path> files = walk_files(root);
  JsonPriorNodes* prior = prior_ready ? prior_ready() : nullptr;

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
  return scan_with(root, [&] { return &prior; });
}

InfoGraph scan(const fs::path& root, json::Object&& existing_nodes) {
  json::Object owned = std::move(existing_nodes);
  JsonPriorNodes prior(owned, true);
  return scan_with(root, [&] { return &prior; });
}

InfoGraph scan(const fs::path& root, std::future<PreviousNodes> previous) {
  PreviousNodes owned;
  std::optional<JsonPriorNodes> prior;
  return scan_with(root, [&] {
    owned = previous.get();
    prior.emplace(owned.nodes, true, &owned.texts);
    return &*prior;
  });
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

void write_graph_json(const fs::path& path, const InfoGraph& graph) { write_graph_json_with(path, graph, {}); }

void write_graph_json_with(const fs::path& path, const InfoGraph& graph, const json::Object& trailing) {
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
    for (const auto& [k, v] : trailing) {
      w.key(k);
      w.value(v);
    }
    w.end_object();
    w.flush();
  });
}

PreviousNodes previous_file_nodes(const fs::path& path) {
  PreviousNodes out;
  // Only a regular file is read: a FIFO or device would block or never end,
  // and a link is about to be replaced by the new graph, not followed.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  try {
    // Only file nodes are kept, taken one by one as the reader meets them:
    // symbol nodes and edges are never held, and contents stay in the file.
    bool usable = true;
    json::ParseOptions opts;
    opts.element_sink = [&](std::string_view key, json::Value* el) {
      if (key != "nodes" || !usable) return;
      if (!el) {
        out.nodes = json::Object();  // a repeated "nodes" member: the last one counts
        return;
      }
      if (!el->is_object()) {
        usable = false;
        return;
      }
      json::Object& obj = el->as_object();
      const json::Value* kind = obj.find("kind");
      if (!kind || !kind->is_string() || kind->as_string() != "file") return;
      const json::Value* id = obj.find("id");
      if (!id || id->is_array() || id->is_object()) {
        usable = false;
        return;
      }
      // An id that is not text can never equal a file id: unreachable.
      if (!id->is_string()) return;
      std::string key_id = id->as_string();
      out.nodes.set(std::move(key_id), std::move(*el));
    };
    json::Value doc = json::parse_file_deferred(path, opts, "content", out.texts);
    if (!doc.is_object()) return {};
    const json::Value* nodes = doc.as_object().find("nodes");
    // A "nodes" that is not a list (iterating a map or text yields non-map
    // elements), a non-map element or an unusable id: nothing is reused.
    if (!nodes || !nodes->is_array() || !usable) return {};
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvel::scanweave
