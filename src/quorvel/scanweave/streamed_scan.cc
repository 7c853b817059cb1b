// The streamed scan. The graph file opens with counts that are known only
// at the end, so the nodes and the edges are written as they arrive into
// two in-memory spools, each by a JSON writer nested exactly as the graph
// file's own writer is at that point (a map, then a list); at the end the
// file is its head, written with the final counts, followed by the spooled
// text. A writer's output depends only on its nesting and on whether a
// list already has items, so the spliced file is the one a single writer
// would write. Edges are de-duplicated as they arrive, first one kept,
// which is the order dedupe_edges keeps.
#include "quorvel/scanweave/streamed_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/symbol_index.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

namespace {

// Text written through a FILE* into memory, in chunks rather than one
// growing block (whose doublings would copy the whole graph text over and
// over and briefly hold it twice).
class TextSpool {
 public:
  TextSpool() {
    cookie_io_functions_t io{};
    io.write = &TextSpool::append;
    file_ = ::fopencookie(this, "w", io);
    if (!file_) throw std::runtime_error(std::string("cannot open a text spool: ") + std::strerror(errno));
    // The JSON writer buffers already.
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~TextSpool() { std::fclose(file_); }
  TextSpool(const TextSpool&) = delete;
  TextSpool& operator=(const TextSpool&) = delete;

  std::FILE* file() const { return file_; }
  std::size_t size() const { return size_; }

  // Writes bytes [from, to) to `out`, releasing each chunk once written:
  // the spool is read out once.
  void drain(std::FILE* out, std::size_t from, std::size_t to) {
    std::size_t at = 0;
    for (std::string& chunk : chunks_) {
      const std::size_t lo = std::max(from, at), hi = std::min(to, at + chunk.size());
      if (lo < hi && std::fwrite(chunk.data() + (lo - at), 1, hi - lo, out) != hi - lo)
        throw std::runtime_error(std::string("graph write failed: ") + std::strerror(errno));
      at += chunk.size();
      std::string().swap(chunk);
    }
    chunks_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;

  static ssize_t append(void* cookie, const char* data, std::size_t n) {
    auto* self = static_cast<TextSpool*>(cookie);
    try {
      if (self->chunks_.empty() || self->chunks_.back().size() + n > kChunk) {
        self->chunks_.emplace_back();
        self->chunks_.back().reserve(std::max(n, kChunk));
      }
      self->chunks_.back().append(data, n);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;  // a short write: the JSON writer reports it
      return 0;
    }
    self->size_ += n;
    return ssize_t(n);
  }

  std::FILE* file_ = nullptr;
  std::vector<std::string> chunks_;
  std::size_t size_ = 0;
};

struct EdgeHash {
  std::size_t operator()(const Edge& e) const {
    const std::hash<std::string_view> h;
    std::size_t x = h(e.from);
    x = x * 1000003u ^ h(e.to);
    return x * 1000003u ^ h(e.rel);
  }
};

// What the symbol index needs of a symbol node.
struct SymbolFields {
  std::string id;
  std::int64_t line_start = 0, line_end = 0;
  std::string body_hash, confidence, path;
};

}  // namespace

struct StreamedScan::State {
  std::string root;
  std::int64_t node_count = 0, symbol_count = 0;

  TextSpool node_text, edge_text;
  std::optional<json::StreamWriter> nodes, edges;  // write into the spools
  std::size_t node_from = 0, node_to = 0, edge_from = 0, edge_to = 0;

  std::unordered_set<Edge, EdgeHash> seen_edges;
  // In index order; a repeated id keeps its first place and its last values,
  // as write_graph_symbol_index does. A deque, so the map's keys (views of
  // the ids) stay put.
  std::deque<SymbolFields> symbols;
  std::unordered_map<std::string_view, std::size_t> symbol_at;

  void start() {
    // Each writer opens what surrounds its items in the graph file, a map
    // and a list; the spooled text starts after that opening.
    nodes.emplace(node_text.file(), json::Style::Indent2);
    nodes->begin_object();
    nodes->key("nodes");
    nodes->begin_array();
    nodes->flush();
    node_from = node_text.size();
    edges.emplace(edge_text.file(), json::Style::Indent2);
    edges->begin_object();
    edges->key("edges");
    edges->begin_array();
    edges->flush();
    edge_from = edge_text.size();
  }

  void add(std::vector<Node>& file_nodes, std::vector<Edge>& file_edges) {
    for (Node& n : file_nodes) {
      n.write_to(*nodes);
      ++node_count;
      if (n.kind != "symbol") continue;
      ++symbol_count;
      const auto found = symbol_at.find(n.id);
      if (found == symbol_at.end()) {
        symbols.push_back({std::move(n.id), n.line_start, n.line_end, std::move(n.body_hash),
                           std::move(n.confidence), std::move(n.path)});
        symbol_at.emplace(symbols.back().id, symbols.size() - 1);
      } else {
        SymbolFields& s = symbols[found->second];
        s.line_start = n.line_start;
        s.line_end = n.line_end;
        s.body_hash = std::move(n.body_hash);
        s.confidence = std::move(n.confidence);
        s.path = std::move(n.path);
      }
    }
    for (Edge& e : file_edges) {
      auto [at, fresh] = seen_edges.insert(std::move(e));
      if (fresh) at->write_to(*edges);
    }
  }

  void finish() {
    // The nodes' spool goes on to the opening of the edge list, so the file
    // needs no hand-written glue between the two.
    nodes->end_array();
    nodes->key("edges");
    nodes->begin_array();
    nodes->flush();
    node_to = node_text.size();
    nodes.reset();
    edges->end_array();
    edges->end_object();
    edges->flush();
    edge_to = edge_text.size();
    edges.reset();
  }
};

StreamedScan::StreamedScan(const fs::path& root, std::future<PreviousNodes> previous)
    : s_(std::make_unique<State>()) {
  s_->root = root.native();
  s_->start();
  PreviousNodes owned;
  std::optional<JsonPriorNodes> prior;
  detail::scan_tree(
      root,
      [&] {
        owned = previous.get();
        prior.emplace(owned.nodes, true, &owned.texts);
        return &*prior;
      },
      [&](std::vector<Node>& nodes, std::vector<Edge>& edges) { s_->add(nodes, edges); });
  s_->finish();
}

StreamedScan::~StreamedScan() = default;

std::int64_t StreamedScan::file_count() const { return s_->node_count - s_->symbol_count; }
std::int64_t StreamedScan::symbol_count() const { return s_->symbol_count; }
std::int64_t StreamedScan::edge_count() const { return std::int64_t(s_->seen_edges.size()); }

std::size_t StreamedScan::write(const fs::path& graph_path, const fs::path& index_path) {
  State& s = *s_;
  s.symbol_at = {};
  // The index is written on its own thread while the graph file is; the
  // graph waits for it before it replaces the old one.
  std::future<void> index = std::async(std::launch::async, [&] {
    std::vector<SymbolIndexEntry> entries;
    entries.reserve(s.symbols.size());
    for (const SymbolFields& f : s.symbols)
      entries.push_back({f.id, f.line_start, f.line_end, f.body_hash, f.confidence, f.path});
    write_symbol_entries(index_path, entries);
  });
  files::write_atomic_stream(graph_path, [&](std::FILE* f) {
    {
      json::StreamWriter w(f, json::Style::Indent2);
      detail::write_graph_head(w, s.root, s.node_count, edge_count(), s.symbol_count);
      w.begin_array();
      w.flush();
    }
    s.node_text.drain(f, s.node_from, s.node_to);
    s.edge_text.drain(f, s.edge_from, s.edge_to);
    index.get();
  });
  return s.symbols.size();
}

}  // namespace quorvel::scanweave
