// The in-memory scan driver, the graph file writer and the reader of the
// previous graph's file nodes for a re-scan.
#include "quorvel/scanweave/scan.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/parallel.h"
#include "quorvel/common/paths.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/walk.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

const json::Object* JsonPriorNodes::match(const std::string& id, std::string_view hash) {
  const json::Value* entry = nodes_.find(id);
  if (!entry) return nullptr;
  if (!entry->is_object()) throw ScanError("prior entry for '" + id + "' is not a map");
  const json::Value* stored = entry->as_object().find(keys::kFileHash);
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

// A node read back on its own: its texts are moved into the reused node.
class ReadBackNode final : public PriorNodes {
 public:
  const json::Object* match(const std::string&, std::string_view) override { return nullptr; }
  std::size_t size() const override { return 0; }
  bool consumable() const override { return true; }
};

}  // namespace

std::vector<std::string> PreviousNodes::ids() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

std::function<void()>& read_back_hook() {
  static std::function<void()> hook;
  return hook;
}

// The stored node of `entry`, file node `id` of the graph file open as
// `fd`, read back into `room` (grown as needed, never shrunk) and parsed
// alone. The graph file may have been rewritten in place since it was read
// (the descriptor follows the file, not the text that was read): then the
// bytes at the node's place may be part of another node, or another node
// whole. The node counts only when it is still the file node of `id` with
// the hash it was chosen by; anything else (a short read, text that is no
// map, another id, kind or hash) gives nothing, and the file is worked out
// afresh.
std::optional<json::Object> read_back(int fd, const std::string& id, const PreviousNodes::Entry& entry,
                                      std::string& room) {
  if (const std::function<void()>& hook = read_back_hook()) hook();
  const json::ParseOptions::Span span = entry.span;
  if (room.size() < span.length) room.resize(span.length);
  if (!files::read_exactly_at(fd, room.data(), span.length, span.offset)) return std::nullopt;
  json::Value node;
  try {
    node = json::parse(std::string_view(room.data(), span.length));
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
  if (!node.is_object()) return std::nullopt;
  const json::Object& obj = node.as_object();
  auto text_is = [&obj](std::string_view key, std::string_view want) {
    const json::Value* v = obj.find(key);
    return v && v->is_string() && v->as_string() == want;
  };
  if (!text_is(keys::kId, id) || !text_is(keys::kKind, "file")) return std::nullopt;
  const json::Value* hash = obj.find(keys::kFileHash);
  const bool has_hash = hash && hash->is_string();
  if (has_hash != entry.has_hash || (has_hash && hash->as_string() != entry.hash)) return std::nullopt;
  return std::move(node.as_object());
}

}  // namespace

namespace detail {

void set_read_back_hook_for_testing(std::function<void()> hook) { read_back_hook() = std::move(hook); }

}  // namespace detail

std::optional<std::size_t> PreviousNodes::offset(const std::string& id) const {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.span.offset;
}

std::optional<json::Object> PreviousNodes::stored(const std::string& id, std::string& room) const {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return read_back(fd_->get(), id, it->second, room);
}

std::optional<Node> PreviousNodes::reuse(const std::string& file_id, const std::string& ext,
                                         std::int64_t size, std::string_view fresh_content,
                                         const std::string& hash, std::string& room) const {
  const auto it = entries_.find(file_id);
  if (it == entries_.end() || !it->second.has_hash || it->second.hash != hash) return std::nullopt;
  std::optional<json::Object> node = stored(file_id, room);
  if (!node) return std::nullopt;
  ReadBackNode texts;
  return reuse_file_node(*node, texts, file_id, ext, size, fresh_content, hash);
}

namespace detail {

PriorFeed::PriorFeed(std::future<PreviousNodes> previous) : future_(std::move(previous)) {}

PriorFeed::PriorFeed(const fs::path& graph_file) : path_(graph_file) {
  reader_ = std::thread([this] {
    PreviousNodes nodes;
    std::exception_ptr error;
    try {
      nodes = read_previous_file_nodes(path_, this);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    finish(std::move(nodes), error);
  });
}

PriorFeed::~PriorFeed() {
  if (!reader_.joinable()) return;
  // A scan that failed does not wait for the rest of the file.
  cancelled_.store(true, std::memory_order_relaxed);
  reader_.join();
}

void PriorFeed::finish(PreviousNodes nodes, std::exception_ptr error) {
  nodes_ = std::move(nodes);
  error_ = std::move(error);
  done_ = true;
  published_.clear();
  if (!error_) ready_.store(&nodes_, std::memory_order_release);
  changed_.notify_all();
}

const PreviousNodes* PriorFeed::ready() {
  if (const PreviousNodes* nodes = ready_.load(std::memory_order_acquire)) return nodes;
  if (reader_.joinable()) return nullptr;  // set by the reader when it is done
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !future_.valid() ||
      future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return nullptr;
  try {
    finish(future_.get(), nullptr);
  } catch (...) {
    finish({}, std::current_exception());
  }
  return ready_.load(std::memory_order_relaxed);
}

PriorFeed::Match PriorFeed::match_entry(const PreviousNodes::Entry& entry, int fd, const std::string& file_id,
                                        const std::string& ext, std::int64_t size,
                                        std::string_view fresh_content, const std::string& hash,
                                        std::string& room) const {
  Match m;
  m.decided = true;
  m.offset = entry.span.offset;
  if (!entry.has_hash || entry.hash != hash) return m;
  std::optional<json::Object> node = read_back(fd, file_id, entry, room);
  if (!node) return m;
  ReadBackNode texts;
  m.node = reuse_file_node(*node, texts, file_id, ext, size, fresh_content, hash);
  return m;
}

PriorFeed::Match PriorFeed::match(std::size_t index, const std::string& file_id, const std::string& ext,
                                  std::int64_t size, std::string_view fresh_content, const std::string& hash,
                                  std::string& room) {
  const PreviousNodes* nodes = ready();
  if (!nodes && reader_.joinable()) {
    PreviousNodes::Entry entry;
    int fd = -1;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (done_ || abandoned_) break;
        if (const auto it = published_.find(file_id); it != published_.end()) {
          entry = it->second;
          fd = fd_->get();
          break;
        }
        if (file_nodes_read_ > index + kReadAhead) return {};
        ++waiting_;
        changed_.wait(lock);
        --waiting_;
      }
    }
    if (fd >= 0) return match_entry(entry, fd, file_id, ext, size, fresh_content, hash, room);
    nodes = ready();
  }
  if (!nodes) return {};
  Match m;
  m.decided = true;
  const auto it = nodes->entries_.find(file_id);
  if (it == nodes->entries_.end()) return m;
  return match_entry(it->second, nodes->fd_->get(), file_id, ext, size, fresh_content, hash, room);
}

PreviousNodes PriorFeed::wait() {
  std::unique_lock lock(mutex_);
  if (reader_.joinable()) {
    changed_.wait(lock, [this] { return done_; });
  } else if (future_.valid()) {
    try {
      finish(future_.get(), nullptr);
    } catch (...) {
      finish({}, std::current_exception());
    }
  }
  if (error_) std::rethrow_exception(error_);
  ready_.store(nullptr, std::memory_order_relaxed);
  return std::move(nodes_);
}

void PriorFeed::opened(std::shared_ptr<const files::UniqueFd> fd) {
  std::lock_guard lock(mutex_);
  fd_ = std::move(fd);
}

void PriorFeed::publish(const std::string& id, const PreviousNodes::Entry& entry) {
  if (cancelled_.load(std::memory_order_relaxed)) throw std::runtime_error("scan abandoned");
  std::lock_guard lock(mutex_);
  published_[id] = entry;
  ++file_nodes_read_;
  if (waiting_ != 0) changed_.notify_all();
}

std::unordered_map<std::string, PreviousNodes::Entry> PriorFeed::take_published() {
  std::lock_guard lock(mutex_);
  return std::move(published_);
}

void PriorFeed::clear() {
  std::lock_guard lock(mutex_);
  published_.clear();
  file_nodes_read_ = 0;
}

void PriorFeed::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  published_.clear();
  changed_.notify_all();
}

}  // namespace detail

namespace {

// Runs `fn(first, last)` over consecutive ranges of [0, n) on the scan's
// `workers`.
template <class Fn>
void for_ranges(std::size_t n, unsigned workers, Fn fn) {
  constexpr std::size_t kFiles = 32;  // per task: enough to make a hand-over cheap
  parallel::ordered_map<char>(
      (n + kFiles - 1) / kFiles, workers,
      [&](std::size_t c, unsigned) {
        fn(c * kFiles, std::min(n, (c + 1) * kFiles));
        return char(0);
      },
      [](std::size_t, char) {});
}

// De-duplicates the graph's edges. A file's edges all leave its own node,
// and ids are unique, so a duplicate edge can only repeat one of the same
// file: each file's block is de-duplicated on its own, on the workers.
// With an edge from elsewhere (`foreign`) the whole list goes through the
// de-duplication once more.
void dedupe_file_edges(InfoGraph& graph, bool foreign, unsigned workers) {
  graph.edges.edit_blocks([&](std::vector<std::vector<Edge>>& blocks) {
    for_ranges(blocks.size(), workers, [&](std::size_t first, std::size_t last) {
      for (std::size_t b = first; b < last; ++b)
        if (blocks[b].size() > 1) blocks[b] = dedupe_edges(std::move(blocks[b]));
    });
  });
  if (foreign) graph.edges = dedupe_edges(std::move(graph.edges).take_all());
}

// Moves into `reused`, a node read back for the file `fresh` was made for,
// each text of `fresh` that equals its own, so that the texts made during
// the scan stay and the ones just read back are freed at once, for the next
// node to reuse their room. Replacing every text left that room as holes
// between nodes: 5 MB more at the peak of a re-scan of the Go tree.
void keep_equal_texts(Node& fresh, Node& reused) {
  for (std::string Node::*text :
       {&Node::id, &Node::kind, &Node::path, &Node::ext, &Node::content, &Node::summary, &Node::file_hash})
    if (fresh.*text == reused.*text) (fresh.*text).swap(reused.*text);
  if (fresh.keywords == reused.keywords) fresh.keywords.swap(reused.keywords);
}

// The one scan driver. Prior nodes come either as a map (`prior`, matched
// in walk order as files are kept) or still being read (`feed`: workers
// match the files they start once it is ready, and the files kept before
// are matched here once the scan is done, spread over the workers).
InfoGraph scan_with(const fs::path& root, PriorNodes* prior, detail::PriorFeed* feed, unsigned workers) {
  InfoGraph graph;
  graph.root = root.native();

  detail::OrderedState state;
  if (prior && prior->size() != 0) state.prior = prior;
  // The ordering thread only decides which files are kept (and reuses old
  // nodes) and hands each kept file's lists to the graph as they are:
  // everything else happens on the workers. Laying the lists out again in
  // one graph list held every node twice at the end of the scan, its peak
  // memory, and copied them all.
  std::vector<std::size_t> unmatched;  // blocks of files their workers left unmatched
  // Files their workers matched against the feed: which stored node decided.
  struct Decided {
    std::size_t block;
    std::string file_id;
    std::optional<std::size_t> offset;
    bool reused;
  };
  std::vector<Decided> decided;
  bool foreign = false;
  detail::scan_tree(
      root,
      [&](detail::ScannedFile&& f) {
        if (!detail::accept_file(f, state)) return;
        if (feed) {
          if (!f.prior_checked)
            unmatched.push_back(graph.nodes.block_count());
          else
            decided.push_back({graph.nodes.block_count(), std::move(f.file_id), f.prior_offset, f.prior_reused});
        }
        foreign = foreign || f.foreign_edges;
        graph.nodes.append(std::move(f.nodes));
        graph.edges.append(std::move(f.relations));
      },
      feed, workers);

  if (feed) {
    PreviousNodes previous = feed->wait();
    // A worker may have decided on a node the reader had met before the
    // file was read whole; what counts is the node the whole file gives.
    // A file that lost its node keeps its fresh values and is matched
    // again below; a reused node that does not stand has no fresh values
    // left to fall back on, so the tree is scanned again (only a graph file
    // that repeats an id or breaks after its first nodes gets here).
    for (const Decided& d : decided) {
      if (previous.offset(d.file_id) == d.offset) continue;
      if (d.reused) {
        graph = InfoGraph();
        std::promise<PreviousNodes> whole;
        whole.set_value(std::move(previous));
        detail::PriorFeed again(whole.get_future());
        return scan_with(root, nullptr, &again, workers);
      }
      unmatched.push_back(d.block);
    }
    decided = {};
    // Each unmatched node is read back and rebuilt on its own.
    if (previous.size() != 0 && !unmatched.empty()) {
      const unsigned threads = workers;
      std::vector<std::string> rooms(std::max(1u, threads));
      // Each worker replaces the nodes it reads back itself: no two share one.
      parallel::ordered_map<char>(
          unmatched.size(), threads,
          [&](std::size_t i, unsigned w) {
            Node& n = graph.nodes.block_items(unmatched[i])[0];
            if (std::optional<Node> reused =
                    previous.reuse(n.id, n.ext, n.size, n.content, n.file_hash, rooms[w])) {
              keep_equal_texts(n, *reused);
              n = std::move(*reused);
            }
            return char(0);
          },
          [](std::size_t, char) {});
    }
  }
  dedupe_file_edges(graph, foreign, workers);
  for (const Node& n : graph.nodes)
    if (n.kind == "symbol") ++graph.symbol_count;
  return graph;
}

}  // namespace

InfoGraph scan(const fs::path& root, const json::Object* existing_nodes, unsigned workers) {
  if (!existing_nodes) return scan_with(root, nullptr, nullptr, workers);
  JsonPriorNodes prior(*existing_nodes);
  return scan_with(root, &prior, nullptr, workers);
}

InfoGraph scan(const fs::path& root, json::Object&& existing_nodes, unsigned workers) {
  json::Object owned = std::move(existing_nodes);
  JsonPriorNodes prior(owned, true);
  return scan_with(root, &prior, nullptr, workers);
}

InfoGraph scan(const fs::path& root, std::future<PreviousNodes> previous, unsigned workers) {
  detail::PriorFeed feed(std::move(previous));
  return scan_with(root, nullptr, &feed, workers);
}

InfoGraph rescan(const fs::path& root, const fs::path& graph_file, unsigned workers) {
  InfoGraph graph;
  {
    detail::PriorFeed feed(graph_file);
    graph = scan_with(root, nullptr, &feed, workers);
  }
#if defined(__GLIBC__)
  // The workers, the reader's thread and the nodes read back leave freed
  // memory spread over the allocator's arenas; handed back now, before the
  // graph's text is formatted (the peak of a scan), it is not held through
  // that peak: 3-4 MB less on the Go tree, a first scan or a re-scan.
  ::malloc_trim(0);
#endif
  return graph;
}

json::Object InfoGraph::to_json() const {
  json::Array node_list;
  node_list.reserve(nodes.size());
  for (const Node& n : nodes) node_list.emplace_back(n.as_dict());
  json::Array edge_list;
  edge_list.reserve(edges.size());
  for (const Edge& e : edges) edge_list.emplace_back(e.as_dict());
  return json::Object{{keys::kRoot, root},
                      {keys::kNodeCount, node_count()},
                      {keys::kEdgeCount, edge_count()},
                      {keys::kFileCount, file_count()},
                      {keys::kSymbolCount, symbol_count},
                      {keys::kNodes, std::move(node_list)},
                      {keys::kEdges, std::move(edge_list)}};
}

namespace {

// Writes the items of `list` as elements of the graph file's list at the
// current position of `w` (see detail::stream_runs), `guess(item)` being
// about the length of an item's text. The runs are made of pieces of at
// most 64 items within one block: a block as a whole could be one list of
// everything (a graph built item by item) or a file of thousands of symbols.
template <class T, class Guess>
void stream_pieces(json::StreamWriter& w, const BlockList<T>& list, unsigned workers, Guess guess) {
  constexpr std::size_t kPiece = 64;
  struct Piece {
    const T* first;
    std::size_t count;
  };
  std::vector<Piece> pieces;
  pieces.reserve(list.block_count() + list.size() / kPiece);
  for (std::size_t b = 0; b < list.block_count(); ++b) {
    const std::vector<T>& block = list.block(b);
    for (std::size_t i = 0; i < block.size(); i += kPiece)
      pieces.push_back(Piece{block.data() + i, std::min(kPiece, block.size() - i)});
  }
  detail::stream_runs(
      w, json::Style::Indent2, 2, false, pieces.size(), workers,
      [&](std::size_t p) {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < pieces[p].count; ++i) bytes += guess(pieces[p].first[i]);
        return bytes;
      },
      [&](std::size_t p, json::StreamWriter& part) {
        for (std::size_t i = 0; i < pieces[p].count; ++i) pieces[p].first[i].write_to(part);
      });
}

}  // namespace

void write_graph_json(const fs::path& path, const InfoGraph& graph, unsigned workers) {
  write_graph_json_with(path, graph, {}, workers);
}

void write_graph_json_with(const fs::path& path, const InfoGraph& graph, const json::Object& trailing,
                           unsigned workers) {
  write_graph_json_with(path, graph, trailing, [] {}, workers);
}

void write_graph_json_with(const fs::path& path, const InfoGraph& graph, const json::Object& trailing,
                           const std::function<void()>& before_replacing, unsigned workers) {
  files::write_atomic_stream(path, [&](std::FILE* f) {
    json::StreamWriter w(f, json::Style::Indent2);
    w.begin_object();
    w.key(keys::kRoot);
    w.value(graph.root);
    w.key(keys::kNodeCount);
    w.value(graph.node_count());
    w.key(keys::kEdgeCount);
    w.value(graph.edge_count());
    w.key(keys::kFileCount);
    w.value(graph.file_count());
    w.key(keys::kSymbolCount);
    w.value(graph.symbol_count);
    w.key(keys::kNodes);
    w.begin_array();
    stream_pieces(w, graph.nodes, workers, [](const Node& n) {
      std::size_t guess = 300 + n.id.size() + n.path.size() + n.content.size() + n.summary.size();
      for (const std::string& k : n.keywords) guess += k.size() + 10;
      return guess;
    });
    w.end_array();
    w.key(keys::kEdges);
    w.begin_array();
    stream_pieces(w, graph.edges, workers,
                  [](const Edge& e) { return 60 + e.from.size() + e.to.size() + e.rel.size(); });
    w.end_array();
    for (const auto& [k, v] : trailing) {
      w.key(k);
      w.value(v);
    }
    w.end_object();
    w.flush();
    before_replacing();
  });
}

PreviousNodes previous_file_nodes(const fs::path& path) { return detail::read_previous_file_nodes(path, nullptr); }

PreviousNodes detail::read_previous_file_nodes(const fs::path& path, detail::PriorFeed* feed) {
  PreviousNodes out;
  // Only a regular file is read: a FIFO or device would block or never end,
  // and a link is about to be replaced by the new graph, not followed.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  try {
    // The nodes are taken one by one as the reader meets them, and of each
    // only what decides whether it is a usable file node is built: the
    // reader checks the rest without building it, and a reused node is read
    // back whole from where its span says.
    bool usable = true;
    bool in_nodes = false;
    std::vector<json::ParseOptions::Span> spans;
    json::ParseOptions opts;
    opts.element_spans = &spans;
    // Depth 1 is the top-level object; 3, the elements of its lists. Every
    // top-level key is seen before its value, so `in_nodes` is never stale.
    opts.keep_member = [&](int depth, std::string_view key) {
      if (depth == 1) {
        in_nodes = key == keys::kNodes;
        return in_nodes;
      }
      return depth == 3 && in_nodes && (key == keys::kKind || key == keys::kId || key == keys::kFileHash);
    };
    opts.element_sink = [&](std::string_view key, json::Value* el) {
      if (!el) {
        // A repeated "nodes" member: the last one counts.
        if (key == keys::kNodes && usable) {
          out.entries_.clear();
          if (feed) feed->clear();
        }
        return;
      }
      const json::ParseOptions::Span span = spans.back();
      spans.pop_back();
      if (key != keys::kNodes || !usable) return;
      if (!el->is_object()) {
        usable = false;
        if (feed) feed->abandon();
        return;
      }
      const json::Object& obj = el->as_object();
      const json::Value* kind = obj.find(keys::kKind);
      if (!kind || !kind->is_string() || kind->as_string() != "file") return;
      const json::Value* id = obj.find(keys::kId);
      if (!id || id->is_array() || id->is_object()) {
        usable = false;
        if (feed) feed->abandon();
        return;
      }
      // An id that is not text can never equal a file id: unreachable.
      if (!id->is_string()) return;
      PreviousNodes::Entry entry;
      const json::Value* hash = obj.find(keys::kFileHash);
      entry.has_hash = hash && hash->is_string();
      entry.hash = entry.has_hash ? hash->as_string() : std::string();
      entry.span = span;
      // With a feed the nodes are kept there only, and taken back at the end.
      if (feed)
        feed->publish(id->as_string(), entry);
      else
        out.entries_[id->as_string()] = std::move(entry);
    };
    std::error_code ec;
    files::UniqueFd fd = files::open_regular(path, ec);
    if (!fd.valid()) return {};
    // Shared with the feed, which reads nodes back while the file is read.
    auto shared_fd = std::make_shared<files::UniqueFd>(std::move(fd));
    if (feed) feed->opened(shared_fd);
    json::Value doc = json::parse_fd(shared_fd->get(), path, opts);
    if (!doc.is_object()) return {};
    const json::Value* nodes = doc.as_object().find(keys::kNodes);
    // A "nodes" that is not a list (iterating a map or text yields non-map
    // elements), a non-map element or an unusable id: nothing is reused.
    if (!nodes || !nodes->is_array() || !usable) return {};
    if (feed) out.entries_ = feed->take_published();
    out.fd_ = std::move(shared_fd);
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvel::scanweave
