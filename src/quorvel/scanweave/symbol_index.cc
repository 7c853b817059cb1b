// Building and writing the symbol index, from a graph in memory or from the
// SQLite store without loading the store's graph.
#include "quorvel/scanweave/symbol_index.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/text.h"
#include "quorvel/scanweave/scan_internal.h"
#include "quorvel/scanweave/sqlite_store.h"

namespace quorvel::scanweave {

namespace fs = std::filesystem;

namespace {

// The symbol nodes of `graph` in order, a repeated id keeping its first
// position and its last node, as symbol_index() does. Repeats are found
// through a sorted list of (hash of the id, position): 16 bytes a symbol
// where a map from id to position took about 60, while the graph, the
// scan's peak memory, is still held. Ids whose hashes are equal are sorted
// by id, so even many repeats of one id cost n log n.
std::vector<const Node*> index_entries(const InfoGraph& graph) {
  std::vector<const Node*> entries;
  for (const Node& n : graph.nodes)
    if (n.kind == "symbol") entries.push_back(&n);
  std::vector<std::pair<std::size_t, std::size_t>> keys(entries.size());  // hash, position
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < entries.size(); ++i) keys[i] = {hash(entries[i]->id), i};
  std::sort(keys.begin(), keys.end());
  bool repeats = false;
  for (std::size_t run = 0; run < keys.size();) {
    std::size_t end = run + 1;
    while (end < keys.size() && keys[end].first == keys[run].first) ++end;
    if (end - run > 1) {
      const auto id_of = [&](const std::pair<std::size_t, std::size_t>& k) -> std::string_view {
        return entries[k.second]->id;
      };
      // Positions stay ascending within each id.
      std::stable_sort(keys.begin() + std::ptrdiff_t(run), keys.begin() + std::ptrdiff_t(end),
                       [&](const auto& a, const auto& b) { return id_of(a) < id_of(b); });
      for (std::size_t g = run; g < end;) {
        std::size_t last = g + 1;
        while (last < end && id_of(keys[last]) == id_of(keys[g])) ++last;
        if (last - g > 1) {
          const Node* latest = entries[keys[last - 1].second];
          for (std::size_t k = g + 1; k < last; ++k) entries[keys[k].second] = nullptr;
          entries[keys[g].second] = latest;
          repeats = true;
        }
        g = last;
      }
    }
    run = end;
  }
  keys = {};
  if (repeats) entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
  return entries;
}

}  // namespace

json::Object symbol_index(const InfoGraph& graph) {
  json::Object index;
  for (const Node& n : graph.nodes) {
    if (n.kind != "symbol") continue;
    index.set(n.id, json::Object{{"line_start", n.line_start},
                                 {"line_end", n.line_end},
                                 {"body_hash", n.body_hash},
                                 {"confidence", n.confidence},
                                 {"path", n.path}});
  }
  return index;
}

void write_symbol_index(const fs::path& path, const json::Object& index) {
  files::write_atomic(path, json::dumps(json::Value(index), json::Style::OneLine));
}

std::size_t write_graph_symbol_index(const fs::path& path, const InfoGraph& graph, unsigned workers) {
  // Streamed rather than built as a document: on a tree of 60,000 symbols the
  // document and its one-line text cost more than the scan's own graph
  // writing (profile of the Go tree in bench/README.md).
  std::vector<const Node*> entries = index_entries(graph);
  files::write_atomic_stream(path, [&](std::FILE* f) {
    json::StreamWriter w(f, json::Style::OneLine);
    w.begin_object();
    detail::stream_runs(w, json::Style::OneLine, 1, true, entries.size(), workers,
                        [&](std::size_t i) {
                          const Node* n = entries[i];
                          return 100 + n->id.size() + n->path.size() + n->body_hash.size();
                        },
                        [&](std::size_t i, json::StreamWriter& part) {
                          const Node* n = entries[i];
                          part.key(n->id);
                          part.begin_object();
                          part.key("line_start");
                          part.int_value(n->line_start);
                          part.key("line_end");
                          part.int_value(n->line_end);
                          part.key("body_hash");
                          part.string_value(n->body_hash);
                          part.key("confidence");
                          part.string_value(n->confidence);
                          part.key("path");
                          part.string_value(n->path);
                          part.end_object();
                        });
    w.end_object();
    w.flush();
  });
  return entries.size();
}

namespace {

// Writes column `i` of the current row as column_value(i) would give it,
// without building the value first for the usual integer and text columns:
// on the kernel tree the per-row documents cost as much as reading the rows.
void write_column(json::StreamWriter& w, const Statement& st, int i) {
  if (st.column_is_int(i)) {
    w.int_value(st.column_int(i));
  } else if (st.column_is_text(i)) {
    std::string_view s = st.column_text(i);
    if (!text::is_valid_utf8(s)) throw InvalidStoredText("stored text is not valid UTF-8");
    w.string_value(s);
  } else {
    w.value(st.column_value(i));
  }
}

}  // namespace

std::size_t write_symbol_index_from_store(const fs::path& db_path, const fs::path& path) {
  Store store(db_path, false);
  Statement st(store.db(),
               "SELECT id, line_start, line_end, body_hash, confidence, path FROM nodes "
               "WHERE kind='symbol' ORDER BY rowid");
  std::size_t count = 0;
  files::write_atomic_stream(path, [&](std::FILE* f) {
    json::StreamWriter w(f, json::Style::OneLine);
    w.begin_object();
    while (st.step()) {
      // The primary key keeps ids unique, so entries can be streamed.
      if (st.column_is_text(0)) {
        std::string_view id = st.column_text(0);
        if (!text::is_valid_utf8(id)) throw InvalidStoredText("stored text is not valid UTF-8");
        w.key(id);
      } else {
        json::Value id = st.column_value(0);
        w.key(id.is_string() ? std::string_view(id.as_string()) : std::string_view("null"));
      }
      static constexpr const char* kKeys[] = {"line_start", "line_end", "body_hash", "confidence", "path"};
      w.begin_object();
      for (int i = 1; i <= 5; ++i) {
        w.key(kKeys[i - 1]);
        write_column(w, st, i);
      }
      w.end_object();
      ++count;
    }
    w.end_object();
    w.flush();
  });
  return count;
}

}  // namespace quorvel::scanweave
