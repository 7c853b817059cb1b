// Loading the stored graph, with the first scan when none is stored yet.
#include "quorvel/fer/stored_graph.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "quorvel/common/files.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/heap.h"
#include "quorvel/common/json_parallel.h"
#include "quorvel/scanweave/scan.h"

namespace quorvel::fer {
namespace fs = std::filesystem;
namespace {

void make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw fs::filesystem_error("cannot create data directory", dir, ec);
  if (!fs::is_directory(dir)) {
    throw fs::filesystem_error("data directory is not a directory", dir,
                               std::make_error_code(std::errc::not_a_directory));
  }
}

}  // namespace

namespace {

ReadHook& read_hook() {
  static ReadHook hook;
  return hook;
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.links = st.st_nlink;
  s.size = st.st_size;
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = st.st_mtim.tv_nsec;
  s.ctime_sec = st.st_ctim.tv_sec;
  s.ctime_nsec = st.st_ctim.tv_nsec;
  return s;
}

// Whether `now` is the version of the file stamped `then`: the same size
// and times, the change time excepted when the link count moved (a rename
// over the file or its removal changes nothing in it).
bool same_version(const FileStamp& then, const FileStamp& now) {
  return then.dev == now.dev && then.ino == now.ino && then.size == now.size &&
         then.mtime_sec == now.mtime_sec && then.mtime_nsec == now.mtime_nsec &&
         ((then.ctime_sec == now.ctime_sec && then.ctime_nsec == now.ctime_nsec) ||
          then.links != now.links);
}

// Whether the file open at `fd` is still the version stamped `stamp`.
bool unchanged(int fd, const FileStamp& stamp) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && same_version(stamp, stamp_of(st));
}

[[noreturn]] void changed_while_read(const fs::path& graph_json) {
  throw GraphChanged("cannot load graph " + graph_json.string() + ": changed while read");
}

// After a parse of the file open at `fd`, which was the version `stamp`
// when the parse began: what a parse gives of a file rewritten meanwhile
// may be half of one graph and half of another.
void check_parsed(const fs::path& graph_json, int fd, const FileStamp& stamp) {
  if (const ReadHook& hook = read_hook()) hook(graph_json, true);
  if (!unchanged(fd, stamp)) changed_while_read(graph_json);
}

// The file a parse read: open, with its stamp from before the parse.
struct ParsedFile {
  files::UniqueFd fd;
  FileStamp stamp;
};

}  // namespace

void set_read_hook_for_testing(ReadHook hook) { read_hook() = std::move(hook); }

void ensure_data_dir(const locations::Locations& loc) { make_dirs(loc.data_dir); }

namespace {

scanweave::InfoGraph scan_and_store_records(const fs::path& graph_json, const fs::path& data_dir,
                                            const fs::path& default_root, unsigned workers) {
  // A missing root would scan to an empty graph, and storing that would
  // keep serving it after the root is set right.
  std::error_code ec;
  if (!fs::is_directory(default_root, ec)) {
    throw std::runtime_error("project root is not a directory: " + default_root.string());
  }
  scanweave::InfoGraph g = scanweave::scan(default_root, nullptr, workers);
  make_dirs(data_dir);
  scanweave::write_graph_json(graph_json, g, workers);
  return g;
}

json::Value scan_and_store(const fs::path& graph_json, const fs::path& data_dir,
                           const fs::path& default_root, unsigned workers) {
  return json::Value(scan_and_store_records(graph_json, data_dir, default_root, workers).to_json());
}

[[noreturn]] void cannot_load(const fs::path& graph_json, const std::string& why) {
  throw std::runtime_error("cannot load graph " + graph_json.string() + ": " + why);
}

}  // namespace

void throw_removed_once_stored(const fs::path& graph_json) {
  // Another run removed it between the write and the read; its scan is
  // not made again behind the user's back.
  cannot_load(graph_json, "removed as soon as it was stored");
}

namespace {

// The texts of a parse of the file open at `fd`, read back through a
// descriptor of their own.
json::DeferredTexts texts_of(const fs::path& graph_json, int fd,
                             std::vector<json::ParseOptions::Span> spans) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) cannot_load(graph_json, std::error_code(errno, std::generic_category()).message());
  return json::DeferredTexts::adopt(own, graph_json, std::move(spans));
}

// The stored graph, with one byte-order mark dropped and strict UTF-8, read
// in one pass; the contents left in the file when `texts` is given. `file`
// gets the file parsed; GraphChanged when it changed during the parse.
json::Value parse_stored(const fs::path& graph_json, json::DeferredTexts* texts, ParsedFile& file,
                         json::ParseOptions opts = {}) {
  opts.skip_bom = true;
  std::vector<json::ParseOptions::Span> spans;
  if (texts != nullptr) {
    opts.defer_key = keys::kContent;
    opts.deferred = &spans;
  }
  std::error_code ec;
  file.fd = files::open_regular(graph_json, ec);
  struct stat st {};
  if (!ec && ::fstat(file.fd.get(), &st) != 0) ec = std::error_code(errno, std::generic_category());
  if (ec) {
    const std::string why = "cannot read " + graph_json.string() + ": " + ec.message();
    // Whether a graph is stored is decided here, by the open that reads it,
    // never by an earlier look that a removal could overtake. A dangling
    // link or a looping one stores nothing either.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
        ec == std::errc::too_many_symbolic_link_levels) {
      throw GraphNotStored("cannot load graph " + graph_json.string() + ": " + why);
    }
    cannot_load(graph_json, why);
  }
  file.stamp = stamp_of(st);
  json::Value v;
  try {
    v = json::parse_fd(file.fd.get(), graph_json, opts);
  } catch (const json::ParseError& e) {
    // A fault met in a file rewritten meanwhile may be in neither version.
    if (!unchanged(file.fd.get(), file.stamp)) changed_while_read(graph_json);
    cannot_load(graph_json, e.what());
  }
  check_parsed(graph_json, file.fd.get(), file.stamp);
  if (!v.is_object()) cannot_load(graph_json, "the stored value is not a JSON object");
  if (texts != nullptr) *texts = texts_of(graph_json, file.fd.get(), std::move(spans));
  return v;
}

bool ranked_key(std::string_view key) {
  for (std::string_view k : kRankedNodeKeys) {
    if (key == k) return true;
  }
  return false;
}

// Whether a member of a node is kept by a ranked load.
bool kept_in_node(bool located, std::string_view key) {
  return ranked_key(key) || (located && key == keys::kPath);
}

// The stored graph read on several threads (json::parse_lists_in_runs),
// with the contents left in the file as parse_stored leaves them; nullopt
// when it is small, not a regular file, not in the stored form or at fault
// in any way: the sequential reader then reads it and names the fault.
// `file` gets the file parsed; GraphChanged when it changed during the
// parse.
std::optional<json::Value> parse_in_runs(const fs::path& graph_json, json::DeferredTexts& texts,
                                         ParsedFile& file, bool located, const ReadPlan& plan,
                                         const std::function<void(std::string_view, json::Value*,
                                                                  json::ParseOptions::Span)>& sink,
                                         const decltype(json::RunsOptions::run_sink)& run_sink) {
  if (plan.workers <= 1) return std::nullopt;
  std::error_code ec;
  files::UniqueFd f = files::open_regular(graph_json, ec);
  if (!f.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(f.get(), &st) != 0 || std::size_t(st.st_size) < plan.min_bytes) {
    return std::nullopt;
  }
  const FileStamp stamp = stamp_of(st);
  std::vector<json::ParseOptions::Span> deferred;
  json::RunsOptions opts;
  opts.skip_bom = true;
  opts.defer_key = keys::kContent;
  opts.deferred = &deferred;
  opts.keep_member = [located](std::string_view list, int depth, std::string_view key) {
    return depth != 3 || list != keys::kNodes || kept_in_node(located, key);
  };
  // Nodes begin with their id, edges with where they come from.
  opts.guess_list = [](std::string_view first_key) {
    return std::string(first_key == keys::kFrom ? keys::kEdges : keys::kNodes);
  };
  opts.element_sink = sink;
  opts.run_sink = run_sink;
  opts.workers = plan.workers;
  opts.run_bytes = plan.run_bytes;
  std::optional<json::Value> v = json::parse_lists_in_runs(f.get(), opts);
  check_parsed(graph_json, f.get(), stamp);
  if (v) {
    texts = texts_of(graph_json, f.get(), std::move(deferred));
    file.fd = std::move(f);
    file.stamp = stamp;
  }
  return v;
}

// A top-level list as it is read: the runs' element lists are kept as the
// workers made them and joined once the document is read. Appended to one
// growing list instead, a large graph's nodes were moved and their pages
// faulted in about twice, all on the calling thread.
class Pieces {
 public:
  void clear() {
    pieces_.clear();
    loose_ = false;
  }
  void push_back(json::Value&& v) {
    if (!loose_) pieces_.emplace_back();
    loose_ = true;
    pieces_.back().push_back(std::move(v));
  }
  void take_run(std::vector<json::Value>& run) {
    pieces_.push_back(std::move(run));
    loose_ = false;
  }
  json::Array join() && {
    if (pieces_.size() == 1) return std::move(pieces_.front());
    std::size_t n = 0;
    for (const auto& p : pieces_) n += p.size();
    json::Array out;
    out.reserve(n);
    for (auto& p : pieces_) {
      out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
      json::Array().swap(p);  // each piece freed once moved
    }
    return out;
  }

 private:
  std::vector<json::Array> pieces_;
  bool loose_ = false;  // the last piece takes single elements
};

// parse_stored keeping only the ranked members of the nodes (with Located,
// "path" too until `on_node` has seen the node), and where each node lies in
// the file. The top-level lists are streamed so that the
// parser knows which list an element belongs to; they are put back in place
// afterwards (a repeated key: the last list, in the first key's place).
json::Value parse_ranked(const fs::path& graph_json, json::DeferredTexts& texts, ParsedFile& file,
                         std::vector<json::ParseOptions::Span>& node_spans, NodeFields fields,
                         const NodeHook& on_node, const ReadPlan& plan) {
  const bool located = fields == NodeFields::Located;
  std::vector<std::pair<std::string, Pieces>> lists;
  Pieces* current = nullptr;
  bool in_nodes = false;
  auto take = [&](std::string_view key, json::Value* element, json::ParseOptions::Span span) {
    if (element == nullptr) {
      auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == key; });
      if (it == lists.end()) it = lists.emplace(lists.end(), std::string(key), Pieces());
      it->second.clear();
      current = &it->second;
      in_nodes = key == keys::kNodes;
      if (in_nodes) node_spans.clear();
      return;
    }
    if (in_nodes) {
      if (on_node) on_node(node_spans.size(), *element);
      // The hook has seen the path; ranking never reads it. The node is
      // built again without it: erasing would leave its slot in every node.
      if (located && element->is_object() && element->as_object().contains(keys::kPath)) {
        json::Object& node = element->as_object();
        json::Object slim;
        slim.reserve(node.size() - 1);
        for (auto& [name, value] : node) {
          if (name != keys::kPath) slim.set(name, std::move(value));
        }
        *element = json::Value(std::move(slim));
      }
      node_spans.push_back(span);
    }
    current->push_back(std::move(*element));
  };
  // Without a hook or a member to drop, a run's elements go on whole.
  decltype(json::RunsOptions::run_sink) take_run;
  if (!on_node && !located) {
    take_run = [&](std::string_view, std::vector<json::Value>& elements,
                   std::vector<json::ParseOptions::Span>& spans) {
      if (in_nodes) node_spans.insert(node_spans.end(), spans.begin(), spans.end());
      current->take_run(elements);
    };
  }
  std::optional<json::Value> parsed = parse_in_runs(graph_json, texts, file, located, plan, take, take_run);
  if (!parsed) {
    // Read again in one pass: whatever the runs handed on is dropped.
    lists.clear();
    node_spans.clear();
    current = nullptr;
    std::vector<json::ParseOptions::Span> spans;
    json::ParseOptions opts;
    opts.element_spans = &spans;
    opts.element_sink = [&](std::string_view key, json::Value* element) {
      if (element == nullptr) return take(key, nullptr, {});
      take(key, element, spans.back());
      spans.pop_back();
    };
    // Objects at depth 3 are the elements of a top-level list (the top-level
    // object is depth 1, the list depth 2); the key of every top-level member
    // is seen before its value, so `in_nodes` is never stale.
    opts.keep_member = [&](int depth, std::string_view key) {
      if (depth == 1) in_nodes = false;
      return depth != 3 || !in_nodes || kept_in_node(located, key);
    };
    parsed = parse_stored(graph_json, &texts, file, std::move(opts));
  } else if (!parsed->is_object()) {
    cannot_load(graph_json, "the stored value is not a JSON object");
  }
  json::Value& v = *parsed;
  json::Object& top = v.as_object();
  for (auto& [key, list] : lists) {
    json::Value* member = top.find(key);
    // A streamed member holds an empty list; a later member of the same key
    // that is no list replaced it.
    if (member != nullptr && member->is_array()) *member = json::Value(std::move(list).join());
  }
  return std::move(v);
}

}  // namespace

void LeanGraph::check_unchanged() const {
  if (file_.valid() && !unchanged(file_.get(), stamp_)) changed_while_read(path_);
}

json::Value LeanGraph::read_node(std::size_t i) const {
  if (const ReadHook& hook = read_hook()) hook(path_, false);
  try {
    return texts_.value_at(node_spans_.at(i));
  } catch (const json::ParseError&) {
    check_unchanged();
    throw;
  }
}

json::Value LeanGraph::node_at(std::size_t i) const {
  if (ranked_only_) {
    json::Value node = read_node(i);
    check_unchanged();
    return node;
  }
  const json::Value* list = graph_.get(keys::kNodes);
  if (list == nullptr || !list->is_array()) throw std::out_of_range("the graph has no node list");
  return list->as_array().at(i);
}

void LeanGraph::restore_rows(json::Array& rows) const { restore_rows(rows, {}); }

namespace {

bool holds_placeholder(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::String:
      return json::deferred_index(v.as_string()).has_value();
    case json::Kind::Array:
      return std::any_of(v.as_array().begin(), v.as_array().end(), holds_placeholder);
    case json::Kind::Object:
      return std::any_of(v.as_object().begin(), v.as_object().end(),
                         [](const json::Object::Item& item) { return holds_placeholder(item.second); });
    default:
      return false;
  }
}

}  // namespace

void LeanGraph::restore(json::Value& v) const {
  if (!holds_placeholder(v)) return;
  if (const ReadHook& hook = read_hook()) hook(path_, false);
  try {
    texts_.restore(v);
  } catch (const json::ParseError&) {
    check_unchanged();
    throw;
  }
  check_unchanged();
}

namespace {

// Whether `a` is a copy of `b`: as ==, except that a NaN is a copy of a
// NaN. A row holds copies of its node's members, and a node whose
// "confidence" is NaN must still be found as its row's node.
bool is_copy(const json::Value& a, const json::Value& b);

bool is_copy_item(const json::Object::Item& a, const json::Object::Item& b) {
  return a.first == b.first && is_copy(a.second, b.second);
}

bool is_copy(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::Float: {
      const double x = a.as_double(), y = b.as_double();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case json::Kind::Array:
      return std::equal(a.as_array().begin(), a.as_array().end(), b.as_array().begin(),
                        b.as_array().end(), is_copy);
    case json::Kind::Object:
      return std::equal(a.as_object().begin(), a.as_object().end(), b.as_object().begin(),
                        b.as_object().end(), is_copy_item);
    default:
      return a == b;
  }
}

// A ranked row: a node's members without "content", then the three
// retrieval adds (ranked nodes never hold them), as `whole` with those.
json::Object whole_row(json::Value whole, const std::vector<json::Object::Item>& row) {
  const std::size_t n = row.size();
  json::Object out;
  out.reserve(whole.as_object().size() + 3);
  for (auto& [k, v] : whole.as_object()) {
    if (k != keys::kContent) out.set(k, std::move(v));
  }
  for (std::size_t k = n - 3; k < n; ++k) out.set(row[k].first, row[k].second);
  return out;
}

}  // namespace

void LeanGraph::restore_rows(json::Array& rows, const std::vector<std::size_t>& from_nodes) const {
  if (!ranked_only_) return;
  const json::Value* list = graph_.get(keys::kNodes);
  if (list == nullptr || !list->is_array() || list->as_array().size() != node_spans_.size()) return;
  const json::Array& nodes = list->as_array();
  bool read = false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!rows[r].is_object()) continue;
    const auto& items = rows[r].as_object().items();
    const std::size_t n = items.size();
    // Ranked nodes never hold these keys, so a row ends with exactly these
    // three when retrieval ranked it.
    if (n < 3 || items[n - 3].first != "_score" || items[n - 2].first != "_role" ||
        items[n - 1].first != "_intent") {
      // The fallback rows are the graph's first nodes, unchanged and in order.
      if (r < nodes.size() && is_copy(rows[r], nodes[r])) {
        rows[r] = read_node(r);
        read = true;
      }
      continue;
    }
    auto same_members = [&](std::size_t i) {
      if (!nodes[i].is_object()) return false;
      const auto& node = nodes[i].as_object().items();
      return node.size() == n - 3 && std::equal(node.begin(), node.end(), items.begin(), is_copy_item);
    };
    if (from_nodes.size() == rows.size()) {
      const std::size_t i = from_nodes[r];
      if (i < nodes.size() && same_members(i)) {
        rows[r] = json::Value(whole_row(read_node(i), items));
        read = true;
      }
      continue;
    }
    // Nodes that rank alike also tie on their id, and then the first in the
    // graph wins, so the row is that of the first node with these members.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!same_members(i)) continue;
      rows[r] = json::Value(whole_row(read_node(i), items));
      read = true;
      break;
    }
  }
  if (read) check_unchanged();
}

json::Value load_graph_at(const fs::path& graph_json, const fs::path& data_dir,
                          const fs::path& default_root, unsigned workers) {
  try {
    return read_consistently([&] {
      ParsedFile file;
      return parse_stored(graph_json, nullptr, file);
    });
  } catch (const GraphNotStored&) {
  }
  return scan_and_store(graph_json, data_dir, default_root, workers);
}

namespace {

// The hook over a graph held whole: each node of its "nodes" list, if any.
void visit_nodes(const json::Value& graph, const NodeHook& on_node) {
  if (!on_node) return;
  const json::Value* list = graph.get(keys::kNodes);
  if (list == nullptr || !list->is_array()) return;
  const json::Array& nodes = list->as_array();
  for (std::size_t i = 0; i < nodes.size(); ++i) on_node(i, nodes[i]);
}

}  // namespace

std::optional<LeanGraph> load_stored_lean_graph_at(const fs::path& graph_json, NodeFields fields,
                                                   const NodeHook& on_node, const ReadPlan& plan) {
  LeanGraph lean;
  // About a graph file's size of small objects is built: on huge pages
  // they take a fraction of the page faults.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(graph_json, ec);
  const heap::Growth growth(ec ? 0 : std::size_t(size));
  ParsedFile file;
  try {
    if (fields != NodeFields::All) {
      lean.graph_ = parse_ranked(graph_json, lean.texts_, file, lean.node_spans_, fields, on_node, plan);
      lean.ranked_only_ = true;
    } else {
      lean.graph_ = parse_stored(graph_json, &lean.texts_, file);
      visit_nodes(lean.graph_, on_node);
    }
  } catch (const GraphNotStored&) {
    return std::nullopt;
  }
  lean.file_ = std::move(file.fd);
  lean.stamp_ = file.stamp;
  lean.path_ = graph_json;
  return lean;
}

LeanGraph load_lean_graph_at(const fs::path& graph_json, const fs::path& data_dir,
                             const fs::path& default_root, NodeFields fields,
                             const NodeHook& on_node, const ReadPlan& plan) {
  if (std::optional<LeanGraph> lean = load_stored_lean_graph_at(graph_json, fields, on_node, plan)) {
    return std::move(*lean);
  }
  // The scan's records are dropped once stored, and the file is read
  // back like any stored graph: the graph is held in one form at a time
  // (records and a map made from them together took 2.7 times a scan's
  // memory), and what is shown of it is what a later load shows.
  scan_and_store_records(graph_json, data_dir, default_root, plan.workers);
  heap::give_back();
  if (std::optional<LeanGraph> lean = load_stored_lean_graph_at(graph_json, fields, on_node, plan)) {
    return std::move(*lean);
  }
  throw_removed_once_stored(graph_json);
}

json::Value load_graph(const locations::Locations& loc, unsigned workers) {
  return load_graph_at(loc.graph_json, loc.data_dir, loc.default_root, workers);
}

LeanGraph load_lean_graph(const locations::Locations& loc, NodeFields fields, const NodeHook& on_node,
                          const ReadPlan& plan) {
  return load_lean_graph_at(loc.graph_json, loc.data_dir, loc.default_root, fields, on_node, plan);
}

}  // namespace quorvel::fer
