// The syntax-tree scan driver. Reading a file (size test, status, content)
// is the only guarded step: its operating-system failures skip the file,
// every later failure ends the scan.
#include "quorvel/scanweave_ast/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "quorvel/common/files.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/md5.h"
#include "quorvel/common/parallel.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/symbols/symbols.h"
#include "quorvel/scanweave_ast/keywords.h"
#include "quorvel/scanweave_ast/peers.h"

namespace quorvel::scanweave_ast {

namespace fs = std::filesystem;
using scanweave::Edge;
using scanweave::Node;

namespace {

// The bytes of a regular file of at most MAX_FILE_BYTES (its size taken
// from the opened file, links followed) and that size; nothing on any
// failure or an oversized file. Non-blocking open: a file swapped for a
// pipe after the walk cannot stall the scan. The file is opened again by
// the path the walk checked, and the tree may have changed since (the file
// or a directory on its way swapped for a link out of the root): only a
// file that itself lies within `root` is read, or its outside text would be
// stored under an in-root id.
std::optional<std::string> read_capped(const std::string& path, const fs::path& root, std::int64_t& size) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_FILE_BYTES) return std::nullopt;
  if (!paths::opened_within(fd.get(), root)) return std::nullopt;
  size = st.st_size;
  // One spare byte lets the read that finds the end fit without growing.
  std::string buf(std::size_t(st.st_size) + 1, '\0');
  files::StringRoom room{buf};
  const std::ptrdiff_t got = files::read_to_end(fd.get(), room);
  if (got < 0) return std::nullopt;
  buf.resize(std::size_t(got));
  return buf;
}

bool is_symbol_ext(std::string_view ext) {
  return std::find(SYMBOL_EXTS.begin(), SYMBOL_EXTS.end(), ext) != SYMBOL_EXTS.end();
}

}  // namespace

std::optional<FileScan> scan_file(const WalkedFile& file, const FileScanContext& ctx) {
  const std::string& path_text = file.path.native();
  std::int64_t size = 0;
  std::optional<std::string> bytes = read_capped(path_text, ctx.root_resolved, size);
  if (!bytes) return std::nullopt;
  // Decoded (undecodable bytes dropped) before newlines are translated, so
  // "\r<invalid>\n" is one line break, as the hash must see it.
  const std::string content = text::source_text(*bytes);
  bytes.reset();

  FileScan out;
  out.file_id = scanweave::rel_of_resolved(file.resolved, ctx.root_resolved);
  // A name that is not UTF-8 cannot be text for the per-file services: its
  // id carries U+FFFD for each invalid sequence.
  if (!text::is_valid_utf8(out.file_id)) out.file_id = text::decode_utf8_replace(out.file_id);
  const std::string& file_id = out.file_id;
  const std::string ext = scanweave::file_ext(path_text);
  const std::string hash = md5::short_hex(content);

  std::optional<Node> node;
  if (ctx.prior && !ctx.prior->empty()) {
    scanweave::JsonPriorNodes prior(*ctx.prior);
    if (const json::Object* old = prior.match(file_id, hash))
      node = scanweave::reuse_file_node(*old, prior, file_id, ext, size,
                                        text::cp_prefix(content, MAX_CONTENT_CHARS), hash);
  }
  if (!node) {
    Node n;
    n.summary = make_summary(content, file_id, ext);
    n.keywords = extract_keywords(content, ext);
    n.id = file_id;
    n.kind = "file";
    n.path = file_id;
    n.ext = ext;
    n.size = size;
    n.content = std::string(text::cp_prefix(content, MAX_CONTENT_CHARS));
    n.file_hash = hash;
    node = std::move(n);
  }
  out.nodes.push_back(std::move(*node));

  // Imports and symbols always come from the whole text just read, never
  // from a stored excerpt.
  // A file with symbols is parsed once for both; the result equals the two
  // separate extractions.
  if (is_symbol_ext(ext)) {
    FileExtraction x = extract_file(*ctx.grammars, content, file_id, ext);
    out.given_up = x.given_up;
    out.edges = std::move(x.imports);
    scanweave::append_symbol_nodes(file_id, ext, std::move(x.symbols), out.nodes, out.edges);
  } else {
    // No grammar serves these extensions, so nothing is parsed here.
    out.edges = extract_imports(*ctx.grammars, content, file_id, ext);
  }
  return out;
}

AstGraph scan(const fs::path& root, const json::Object* existing_nodes, const Grammars& grammars,
              unsigned workers) {
  AstGraph result;
  result.ast_mode = grammars.ast_available;
  scanweave::InfoGraph& graph = result.graph;
  graph.root = root.native();

  const std::vector<WalkedFile> files = walk_tree(root);
  FileScanContext ctx;
  ctx.root = root;
  if (!files.empty()) ctx.root_resolved = paths::resolve(root);
  ctx.prior = existing_nodes && !existing_nodes->empty() ? existing_nodes : nullptr;
  ctx.grammars = &grammars;

  std::vector<Edge> edges;
  std::vector<std::string> file_ids;
  std::unordered_set<std::string> seen;
  // Files are parsed on the workers and taken in walk order, so the graph
  // is the same whatever their number. Workers only read the
  // previous nodes; one lookup first builds the map's index, after which
  // lookups change nothing.
  if (ctx.prior) (void)ctx.prior->find("");
  parallel::ordered_map<std::optional<FileScan>>(
      files.size(), workers,
      [&](std::size_t i, unsigned) { return scan_file(files[i], ctx); },
      [&](std::size_t, std::optional<FileScan>&& one) {
        if (!one) return;
        // A file reached by a second route (a link inside the root) would
        // give a second node with the same id: the later one is dropped.
        if (!seen.insert(one->file_id).second) return;
        if (one->given_up != GiveUp::none) result.abandoned_parses.emplace_back(one->file_id, one->given_up);
        graph.nodes.append(std::move(one->nodes));
        for (Edge& e : one->edges) edges.push_back(std::move(e));
      });
  for (const Node& n : graph.nodes) {
    if (n.kind == "file") file_ids.push_back(n.id);
    else if (n.kind == "symbol") ++graph.symbol_count;
  }
  for (Edge& e : structural_peer_edges(file_ids)) edges.push_back(std::move(e));
  graph.edges = scanweave::dedupe_edges(std::move(edges));
  return result;
}

void write_graph(const fs::path& path, const AstGraph& graph, unsigned workers) {
  scanweave::write_graph_json_with(path, graph.graph, json::Object{{keys::kAstMode, graph.ast_mode}}, workers);
}

json::Object previous_file_nodes(const fs::path& path) {
  // Only a regular file is read: a FIFO or device would block or never end,
  // and a link is about to be replaced by the new graph, not followed.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  try {
    json::ParseOptions opts;
    opts.skip_bom = true;
    json::Value doc = json::parse_file(path, opts);
    if (!doc.is_object()) return {};
    json::Value* nodes = doc.as_object().find(keys::kNodes);
    if (!nodes) return {};
    if (!nodes->is_array()) return {};  // a map or text yields non-map elements
    json::Object out;
    // Elements are moved out of the parsed document so that no stored
    // content is held twice.
    for (json::Value& el : nodes->as_array()) {
      if (!el.is_object()) return {};
      json::Object& obj = el.as_object();
      const json::Value* kind = obj.find(keys::kKind);
      if (!kind || !kind->is_string() || kind->as_string() != "file") continue;
      const json::Value* id = obj.find(keys::kId);
      if (!id || id->is_array() || id->is_object()) return {};
      if (!id->is_string()) continue;  // never equal to a file id
      std::string key = id->as_string();
      out.set(std::move(key), std::move(el));
    }
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvel::scanweave_ast
