// One file through the scan pipeline. The size test and the read are the
// only guarded steps: their operating-system failures skip the file, while
// every later failure ends the scan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "quorvel/common/files.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/md5.h"
#include "quorvel/common/parallel.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/relations/relations.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/symbols/symbols.h"
#include "quorvel/scanweave/walk.h"

namespace quorvel::scanweave::detail {

namespace fs = std::filesystem;

namespace {

// Reads a regular file of at most MAX_FILE_BYTES (and within `root`, see
// paths::opened_within: the walk checked the path's links, but a link can be
// switched to an outside target before the open) into `buf` and sets `len`
// to the number of bytes read. The size comes from the opened file (following
// links) before anything is read; a file that grows afterwards is read in
// full. False on any failure or an oversized file. `buf` keeps its length
// between files and only ever grows: resizing a string per file zero-fills
// it, which cost 4% of a scan of the Go tree (bench/README.md).
bool read_capped(const std::string& path, const fs::path& root, std::int64_t& size,
                 std::string& buf, std::size_t& len) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_FILE_BYTES &&
            paths::opened_within(fd, root);
  if (ok) {
    size = st.st_size;
    // One spare byte lets the read that finds the end fit without a resize.
    if (buf.size() < std::size_t(st.st_size) + 1) buf.resize(std::size_t(st.st_size) + 1);
    // The string's size is the room; it is never shrunk, so the next file
    // reuses it without a zero-fill.
    files::StringRoom room{buf};
    const std::ptrdiff_t got = files::read_to_end(fd, room);
    ok = got >= 0;
    len = ok ? std::size_t(got) : 0;
  }
  ::close(fd);
  return ok;
}

// paths::resolve(path), with the directory part resolved once for all the
// files the walk yields from it: then a file costs one lstat (is it a link?)
// instead of one per path component, which was 5% of a scan of the Python
// tree (bench/README.md). A file that is a link, or that cannot be examined,
// takes the full resolve.
fs::path resolve_file(const fs::path& path, WorkerState& state) {
  const std::string& s = path.native();
  const std::size_t slash = s.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == s.size()) return paths::resolve(path);
  const std::string_view dir(s.data(), slash), name(s.data() + slash + 1, s.size() - slash - 1);
  if (name == "." || name == "..") return paths::resolve(path);
  if (dir != state.dir || state.dir_resolved.empty()) {
    state.dir_resolved = paths::resolve(fs::path(std::string(dir)));
    state.dir = dir;
  }
  std::string candidate = state.dir_resolved.native();
  if (candidate != "/") candidate += '/';
  candidate += name;
  struct stat st;
  if (::lstat(candidate.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return paths::resolve(path);
  return fs::path(std::move(candidate));
}

// The reused node, or nothing when a stored value has a type a node cannot
// hold (for example a size of 12.0): such an entry counts as changed.
// Its texts come through `prior`, which may move them out of the entry (its
// owner discards the entries after the scan; each is matched once).
std::optional<Node> reuse_node(const json::Object& e, PriorNodes& prior, const std::string& file_id,
                               const std::string& ext, std::int64_t size,
                               std::string_view fresh_content, const std::string& hash) {
  auto take = [&prior](const json::Value& v) -> std::string { return prior.take_text(v); };
  const json::Value* id = e.find(keys::kId);
  if (!id) throw ScanError("prior entry for '" + file_id + "' has no 'id'");
  auto text_field = [&](std::string_view key, std::string fallback) -> std::optional<std::string> {
    const json::Value* v = e.find(key);
    if (!v) return fallback;
    if (!v->is_string()) return std::nullopt;
    return take(*v);
  };
  Node n;
  if (!id->is_string()) return std::nullopt;
  n.id = id->as_string();
  auto kind = text_field(keys::kKind, "file");
  auto path = text_field(keys::kPath, file_id);
  auto ext_v = text_field(keys::kExt, ext);
  auto summary = text_field(keys::kSummary, "");
  if (!kind || !path || !ext_v || !summary) return std::nullopt;
  n.kind = std::move(*kind);
  n.path = std::move(*path);
  n.ext = std::move(*ext_v);
  n.summary = std::move(*summary);
  if (const json::Value* v = e.find(keys::kSize)) {
    if (!v->is_int()) return std::nullopt;
    n.size = v->as_int();
  } else {
    n.size = size;
  }
  if (const json::Value* v = e.find(keys::kKeywords)) {
    if (!v->is_array()) return std::nullopt;
    // At its exact size: the graph keeps the node as it is.
    n.keywords.reserve(v->as_array().size());
    for (const json::Value& k : v->as_array()) {
      if (!k.is_string()) return std::nullopt;
      n.keywords.push_back(take(k));
    }
  }
  if (const json::Value* v = e.find(keys::kContent)) {
    if (!v->is_string()) return std::nullopt;
    n.content = take(*v);
  } else {
    n.content = std::string(fresh_content);
  }
  n.file_hash = hash;
  return n;
}

}  // namespace

ScannedFile scan_file_alone(const fs::path& path, WorkerState& worker, std::size_t index) {
  ScannedFile f;
  const std::string& path_text = path.native();
  std::string text;
  {
    std::size_t len = 0;
    if (!read_capped(path_text, worker.root_resolved, f.size, worker.read_buffer, len)) return f;
    text = text::source_text(std::string_view(worker.read_buffer.data(), len));
  }
  f.read = true;
  f.file_id = rel_of_resolved(resolve_file(path, worker), worker.root_resolved);
  // A name that is not UTF-8 (say, Latin-1 from an old archive) cannot be
  // text for the per-file services: its id carries U+FFFD in place of each
  // invalid sequence, as the graph file would show it anyway.
  if (!text::is_valid_utf8(f.file_id)) f.file_id = text::decode_utf8_replace(f.file_id);
  f.ext = file_ext(path_text);
  f.hash = md5::short_hex(text);

  // The worker matches the file itself when it can: a reused node takes its
  // stored keywords and summary, so the fresh ones are never worked out.
  // Otherwise the scan's end matches it.
  Node file_node;
  const std::string_view fresh_content = text::cp_prefix(text, MAX_CONTENT_CHARS);
  bool reused = false;
  if (worker.prior) {
    PriorFeed::Match m =
        worker.prior->match(index, f.file_id, f.ext, f.size, fresh_content, f.hash, worker.read_buffer);
    f.prior_checked = m.decided;
    f.prior_offset = m.offset;
    if (m.node) {
      file_node = std::move(*m.node);
      reused = f.prior_reused = true;
    }
  }
  if (!reused) {
    Node& n = file_node;
    n.summary = make_summary(text, f.file_id, f.ext);
    n.keywords = extract_keywords(text, f.ext);
    n.id = f.file_id;
    n.kind = "file";
    n.path = f.file_id;
    n.ext = f.ext;
    n.size = f.size;
    n.content = std::string(fresh_content);
    n.file_hash = f.hash;
  }

  f.relations = parse_relations_with_id(f.file_id, path_text, text);
  // Nothing for a language without a symbol extractor.
  std::vector<SymbolRecord> symbols = extract_symbols_for_file(f.file_id, text, f.ext);
  // The node list is made at its exact size: the graph keeps it as it is.
  f.nodes.reserve(1 + symbols.size());
  f.nodes.push_back(std::move(file_node));
  append_symbol_nodes(f.file_id, f.ext, std::move(symbols), f.nodes, f.relations);
  for (const Edge& e : f.relations)
    if (e.from != f.file_id) f.foreign_edges = true;
  return f;
}

bool accept_file(ScannedFile& f, OrderedState& state) {
  if (!f.read) return false;
  if (!state.seen.insert(f.file_id).second) return false;
  if (!f.prior_checked && state.prior && state.prior->size() != 0) {
    if (const json::Object* entry = state.prior->match(f.file_id, f.hash)) {
      // The fresh content is the text's prefix that a reused entry without
      // stored content falls back to.
      if (std::optional<Node> node =
              reuse_node(*entry, *state.prior, f.file_id, f.ext, f.size, f.nodes[0].content, f.hash))
        f.nodes[0] = std::move(*node);
    }
  }
  return true;
}

bool commit_file(ScannedFile&& f, OrderedState& state, std::vector<Node>& nodes,
                 std::vector<Edge>& edges, std::size_t& symbols) {
  symbols = 0;
  if (!accept_file(f, state)) return false;
  for (Node& n : f.nodes) nodes.push_back(std::move(n));
  for (Edge& e : f.relations) edges.push_back(std::move(e));
  symbols = f.nodes.size() - 1;
  return true;
}

void scan_files(const std::vector<fs::path>& files, const fs::path& root_resolved,
                const std::function<void(ScannedFile&&)>& commit, PriorFeed* prior, unsigned threads) {
  std::vector<WorkerState> workers(std::max(1u, threads));
  for (WorkerState& w : workers) {
    w.root_resolved = root_resolved;
    w.prior = prior;
  }
  parallel::ordered_map<ScannedFile>(
      files.size(), threads,
      [&](std::size_t i, unsigned w) { return scan_file_alone(files[i], workers[w], i); },
      [&](std::size_t, ScannedFile&& f) { commit(std::move(f)); });
}

void scan_tree(const fs::path& root, const std::function<void(ScannedFile&&)>& commit, PriorFeed* prior,
               unsigned threads) {
  fs::path root_resolved;
  bool resolved = threads > 1;
  if (resolved) {
    try {
      root_resolved = paths::resolve(root);
    } catch (const std::exception&) {
      resolved = false;
    }
  }
  if (!resolved) {
    // The whole walk first, as one thread does it anyway; a root that cannot
    // be resolved only matters once the walk has found a file to scan.
    const std::vector<fs::path> files = walk_files(root);
    scan_files(files, files.empty() ? fs::path() : paths::resolve(root), commit, prior, threads);
    return;
  }

  std::vector<WorkerState> workers(threads);
  for (WorkerState& w : workers) {
    w.root_resolved = root_resolved;
    w.prior = prior;
  }
  parallel::Stream<fs::path> files;
  std::exception_ptr walk_error;
  std::thread walker([&] {
    try {
      walk_files(root, [&files](std::vector<fs::path>& found) { return files.append(found); });
    } catch (...) {
      walk_error = std::current_exception();
    }
    files.close();
  });
  std::exception_ptr scan_error;
  try {
    parallel::ordered_map<ScannedFile>(
        files, threads, [&](std::size_t i, unsigned w) { return scan_file_alone(files[i], workers[w], i); },
        [&](std::size_t, ScannedFile&& f) { commit(std::move(f)); });
  } catch (...) {
    scan_error = std::current_exception();
    files.cancel();  // the walk stops at its next directory
  }
  walker.join();
  if (walk_error) std::rethrow_exception(walk_error);
  if (scan_error) std::rethrow_exception(scan_error);
}

}  // namespace quorvel::scanweave::detail

namespace quorvel::scanweave {

std::optional<Node> reuse_file_node(const json::Object& e, PriorNodes& prior, const std::string& file_id,
                                    const std::string& ext, std::int64_t size,
                                    std::string_view fresh_content, const std::string& hash) {
  return detail::reuse_node(e, prior, file_id, ext, size, fresh_content, hash);
}

}  // namespace quorvel::scanweave
