// The views a golden case can compare instead of an output file's bytes:
// one row per view in kViews, each a function of the file's path.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "quorvel/common/json.h"
#include "support/golden_runner.h"
#include "support/testing.h"

namespace quorvel::golden {
namespace {

namespace fs = std::filesystem;
using quorvel::json::Array;
using quorvel::json::Object;
using quorvel::json::Value;
namespace json = quorvel::json;

std::string sorted_lines(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

const Array& nodes(const Value& g) { return g.as_object().at("nodes").as_array(); }
const Array& edges(const Value& g) { return g.as_object().at("edges").as_array(); }

// The ids of the graph's file nodes, sorted, one per line.
std::string file_ids(const Value& g) {
  std::vector<std::string> ids;
  for (const Value& n : nodes(g))
    if (n.get("kind")->as_string() == "file") ids.push_back(n.get("id")->as_string());
  return sorted_lines(ids);
}

// The ids of all nodes, sorted, one per line.
std::string node_ids(const Value& g) {
  std::vector<std::string> ids;
  for (const Value& n : nodes(g)) ids.push_back(n.get("id")->as_string());
  return sorted_lines(ids);
}

// "rel from to" of every edge, sorted.
std::string edge_lines(const Value& g) {
  std::vector<std::string> out;
  for (const Value& e : edges(g))
    out.push_back(e.get("rel")->as_string() + " " + e.get("from")->as_string() + " " +
                  e.get("to")->as_string());
  return sorted_lines(out);
}

// Every (from, to, rel) that stands more than once, in graph order: empty
// for a graph that writes each edge once.
std::string repeated_edges(const Value& g) {
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  std::string out;
  for (const Value& e : edges(g)) {
    const Object& edge = e.as_object();
    if (!seen.emplace(edge.at("from").as_string(), edge.at("to").as_string(),
                      edge.at("rel").as_string())
             .second)
      out += "repeated: " + edge.at("from").as_string() + " " + edge.at("rel").as_string() + " " +
             edge.at("to").as_string() + "\n";
  }
  return out;
}

std::string joined(const Array& words) {
  std::string out;
  for (const Value& w : words) {
    if (!out.empty()) out += ", ";
    out += w.as_string();
  }
  return out;
}

// One block per file node, sorted by id: its summary, keywords and relation
// edges (every edge but "contains") in graph order.
std::string relations(const Value& g) {
  std::map<std::string, std::string> blocks;
  for (const Value& n : nodes(g)) {
    const Object& node = n.as_object();
    if (node.at("kind").as_string() != "file") continue;
    blocks[node.at("id").as_string()] = "summary " + node.at("summary").as_string() +
                                        "\nkeywords " + joined(node.at("keywords").as_array()) +
                                        "\n";
  }
  for (const Value& e : edges(g)) {
    const Object& edge = e.as_object();
    if (edge.at("rel").as_string() == "contains") continue;
    blocks[edge.at("from").as_string()] +=
        "edge " + edge.at("to").as_string() + " " + edge.at("rel").as_string() + "\n";
  }
  std::string out;
  for (const auto& [id, block] : blocks) out += "file " + id + "\n" + block + "\n";
  return out;
}

std::string yes_no(bool b) { return b ? "yes" : "no"; }

// The symbol nodes of a graph and their entries in the symbol index beside
// it: per file (sorted by id) its symbols in node order, one line each with
// name, type, lines, exported, confidence and body hash. Every way a symbol
// breaks the graph's rules is a line of its own: keys other than the
// symbol keys in their order, a symbol that does not follow its own file's
// node, an id that is not "<file>::<name>", a size that does not match its
// lines, an extension not its file's, not exactly one "contains" edge from
// its file, an index entry missing or other than its node says; and counts
// of symbols, "contains" edges, index entries and symbol_count that differ.
std::string symbols(const Value& g, const Value& index) {
  static const std::vector<std::string> kKeys = {
      "id",   "kind",       "path",     "ext",       "size",       "keywords", "symbol_type",
      "name", "line_start", "line_end", "body_hash", "confidence", "exported"};
  std::map<std::string, std::string> per_file;
  std::string problems;
  std::string file;
  std::size_t count = 0;
  for (const Value& v : nodes(g)) {
    const Object& n = v.as_object();
    const std::string& id = n.at("id").as_string();
    if (n.at("kind").as_string() == "file") {
      file = id;
      per_file.emplace(file, "");
      continue;
    }
    ++count;
    std::vector<std::string> keys;
    for (const auto& item : n) keys.push_back(item.first);
    if (keys != kKeys) problems += id + ": keys other than the symbol keys\n";
    if (n.at("path").as_string() != file) problems += id + ": does not follow its file's node\n";
    const std::string& name = n.at("name").as_string();
    if (id != file + "::" + name) problems += id + ": id is not <file>::<name>\n";
    const std::int64_t start = n.at("line_start").as_int(), end = n.at("line_end").as_int();
    if (n.at("size").as_int() != end - start + 1)
      problems += id + ": size does not match its lines\n";
    if (n.at("ext").as_string() != fs::path(file).extension().string())
      problems += id + ": ext is not its file's\n";
    const Value contains(Object{{"from", file}, {"to", id}, {"rel", "contains"}});
    const auto edge_count = std::count(edges(g).begin(), edges(g).end(), contains);
    if (edge_count != 1) problems += id + ": " + std::to_string(edge_count) + " contains edges\n";
    const Value* entry = index.as_object().find(id);
    if (entry == nullptr) {
      problems += id + ": missing from the symbol index\n";
    } else if (*entry != Value(Object{{"line_start", start},
                                      {"line_end", end},
                                      {"body_hash", n.at("body_hash")},
                                      {"confidence", n.at("confidence")},
                                      {"path", file}})) {
      problems += id + ": index entry differs from the node\n";
    }
    per_file[file] += "  " + name + " " + n.at("symbol_type").as_string() + " " +
                      std::to_string(start) + "-" + std::to_string(end) + " " +
                      (n.at("exported").as_bool() ? "exported" : "internal") + " " +
                      n.at("confidence").as_string() + " " + n.at("body_hash").as_string() + "\n";
  }
  std::size_t contains_edges = 0;
  for (const Value& e : edges(g))
    contains_edges += e.as_object().at("rel").as_string() == "contains";
  std::string out;
  for (const auto& [f, rows] : per_file) out += "file " + f + "\n" + rows;
  out += "symbols " + std::to_string(count) + "\n";
  if (contains_edges != count)
    problems += "contains edges: " + std::to_string(contains_edges) + "\n";
  if (index.as_object().size() != count)
    problems += "index entries: " + std::to_string(index.as_object().size()) + "\n";
  if (g.as_object().at("symbol_count").as_int() != static_cast<std::int64_t>(count))
    problems += "symbol_count: " + std::to_string(g.as_object().at("symbol_count").as_int()) + "\n";
  return out + problems;
}

// The layout of a JSON file: whether it ends with a line feed, and its
// top-level keys in order, each with its value when that is a scalar and
// its element count when it is a list.
std::string layout(const std::string& text, const Value& v) {
  std::string out = "final line feed: " + yes_no(!text.empty() && text.back() == '\n') + "\n";
  out += "lines: " + std::to_string(std::count(text.begin(), text.end(), '\n')) + "\n";
  for (const auto& [k, value] : v.as_object()) {
    out += k + ": ";
    if (value.is_array())
      out += "[" + std::to_string(value.as_array().size()) + "]";
    else if (value.is_object())
      out += "{" + std::to_string(value.as_object().size()) + "}";
    else
      out += quorvel::json::dumps(value, quorvel::json::Style::OneLine);
    out += "\n";
  }
  return out;
}

template <class F>
View graph_view(F f) {
  return [f](const fs::path& file) -> std::string {
    if (!fs::is_regular_file(file)) return "(no file " + file.filename().string() + ")\n";
    try {
      return f(file);
    } catch (const std::exception& e) {
      return std::string("(cannot read: ") + e.what() + ")\n";
    }
  };
}

const std::map<std::string, View>& views() {
  static const std::map<std::string, View> kViews = {
      {"file_ids", graph_view([](const fs::path& p) { return file_ids(json::parse_file(p)); })},
      {"node_ids", graph_view([](const fs::path& p) { return node_ids(json::parse_file(p)); })},
      {"edges", graph_view([](const fs::path& p) { return edge_lines(json::parse_file(p)); })},
      {"repeated_edges",
       graph_view([](const fs::path& p) { return repeated_edges(json::parse_file(p)); })},
      {"relations", graph_view([](const fs::path& p) { return relations(json::parse_file(p)); })},
      // The graph, with symbol_index.json from the same directory.
      {"symbols", graph_view([](const fs::path& p) {
         return symbols(json::parse_file(p),
                        json::parse_file(p.parent_path() / "symbol_index.json"));
       })},
      {"layout", graph_view([](const fs::path& p) {
         const std::string text = quorvel::testing::read_file(p);
         return layout(text, json::parse(text));
       })},
  };
  return kViews;
}

}  // namespace

const View* find_view(const std::string& name) {
  const auto it = views().find(name);
  return it == views().end() ? nullptr : &it->second;
}

}  // namespace quorvel::golden
