// End to end: a re-scan of the small multi-language project of the golden
// case tests/cases/relations/project/ after one file changed recomputes
// only that file's keywords and summary (the case itself, every file's
// keywords, summary and relation edges, runs through the golden runner).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "quorvel/common/json.h"

// Named after the file: the end-to-end tests are one program, compiled as
// one batch, so each file's local helpers live apart.
namespace relations_e2e {
namespace {

namespace fs = std::filesystem;
using quorvel::json::Array;
using quorvel::json::Object;
using quorvel::json::Value;

const fs::path kCase = fs::path(QUORVEL_SOURCE_DIR) / "tests/cases/relations/project";

Value scan(const fs::path& root, const fs::path& out) {
  const auto r = quorvel::e2e::run_program(quorvel::e2e::program("scanweave"),
                                           {"--force-json", "--root", root.string(), "--out", out.string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return quorvel::json::parse_file(out);
}

std::string joined(const Array& words) {
  std::string out;
  for (const Value& w : words) {
    if (!out.empty()) out += ", ";
    out += w.as_string();
  }
  return out;
}

TEST(RelationsEndToEnd, RescanRecomputesOnlyTheChangedFile) {
  quorvel::e2e::TempDir work;
  const fs::path root = work / "tree";
  fs::copy(kCase / "tree", root, fs::copy_options::recursive);
  const fs::path out = work / "out" / "info_graph.json";
  scan(root, out);

  // Mark the stored keywords and summary of every file: a reused node keeps
  // the mark, a recomputed one loses it.
  Value graph = quorvel::json::parse_file(out);
  for (Value& n : graph.as_object()["nodes"].as_array()) {
    Object& node = n.as_object();
    if (node.at("kind").as_string() != "file") continue;
    node["summary"] = Value("stored summary");
    node["keywords"] = Value(Array{Value("stored")});
  }
  quorvel::e2e::spit(out, quorvel::json::dumps(graph, quorvel::json::Style::Indent2));

  quorvel::e2e::spit(root / "api/app/models/order.py",
                     "\"\"\"Order records and their storage.\"\"\"\nimport json\n\nclass Order:\n    pass\n");
  const Value rescanned = scan(root, out);

  std::size_t files = 0;
  for (const Value& n : rescanned.as_object().at("nodes").as_array()) {
    const Object& node = n.as_object();
    if (node.at("kind").as_string() != "file") continue;
    ++files;
    const std::string id = node.at("id").as_string();
    SCOPED_TRACE(id);
    if (id == "api/app/models/order.py") {
      EXPECT_EQ(node.at("summary").as_string(),
                "Order records and their storage. Contains 1 function: Order.");
      EXPECT_EQ(joined(node.at("keywords").as_array()), "order, records, their, storage");
    } else {
      EXPECT_EQ(node.at("summary").as_string(), "stored summary");
      EXPECT_EQ(joined(node.at("keywords").as_array()), "stored");
    }
  }
  EXPECT_EQ(files, 19u);

  // Relations are recomputed for every file: the changed file lost its
  // "from dataclasses" import.
  std::vector<std::string> order_edges;
  for (const Value& e : rescanned.as_object().at("edges").as_array()) {
    const Object& edge = e.as_object();
    if (edge.at("from").as_string() == "api/app/models/order.py" && edge.at("rel").as_string() != "contains")
      order_edges.push_back(edge.at("to").as_string() + " " + edge.at("rel").as_string());
  }
  EXPECT_EQ(order_edges, (std::vector<std::string>{"json imports"}));
}

}  // namespace
}  // namespace relations_e2e
