// fer's option tree and subcommand handlers.
#include "quorvel/fer/cli.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/common/files.h"
#include "quorvel/common/json.h"
#include "quorvel/common/paths.h"
#include "quorvel/common/process.h"
#include "quorvel/common/text.h"
#include "quorvel/fer/action_log.h"
#include "quorvel/fer/context_block.h"
#include "quorvel/fer/retrieve.h"
#include "quorvel/fer/root_notice.h"
#include "quorvel/fer/stored_graph.h"
#include "quorvel/fer/token_stats.h"
#include "quorvel/scanweave/scan.h"

namespace quorvel::fer {
namespace {

using options::Option;
using options::Type;

void print(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

// Query text from the command line or the environment. Bytes that are not
// UTF-8 (a prompt pasted in another encoding) become U+FFFD, so the query is
// still answered, as the action log already stores such text.
std::string query_text(const std::string& raw) {
  return text::decode_utf8_replace(raw);
}

void print_json(const json::Value& v) {
  std::string out = json::dumps(v, json::Style::Indent2);
  out += '\n';
  print(out);
}

}  // namespace

options::Command build_parser(const locations::Locations& loc) {
  options::Command scan{"scan", "Scan project and build info graph", "", {
      Option{"--root", "", "root", Type::String, loc.default_root.string(), "Project root to scan"},
      Option{"--out", "", "out", Type::String, loc.graph_json.string(), "Output graph JSON"},
  }};
  options::Command retrieve{"retrieve", "Retrieve relevant files/edges for a query", "", {
      Option{"--query", "", "query", Type::String, std::nullopt, "Natural language task/query", "", true},
      Option{"--top-files", "", "top_files", Type::Int, "20", ""},
      Option{"--top-edges", "", "top_edges", Type::Int, "40", ""},
      Option{"--json", "", "json", Type::Flag, std::nullopt, ""},
  }};
  options::Command prime{"prime", "Output compact context for Zoruro hooks", "", {
      Option{"--query", "", "query", Type::String, "", "Current query/task"},
      Option{"--top-files", "", "top_files", Type::Int, "12", ""},
      Option{"--top-edges", "", "top_edges", Type::Int, "20", ""},
      Option{"--recent-actions", "", "recent_actions", Type::Int, "8", ""},
  }};
  options::Command log{"log", "Append action event", "", {
      Option{"--kind", "", "kind", Type::String, std::nullopt, "Action kind", "", true},
      Option{"--summary", "", "summary", Type::String, "", "Short action summary"},
      Option{"--meta", "", "meta", Type::String, "", "JSON object metadata"},
  }};
  options::Command action{"action", "Action graph operations", "", {}, {}, {log}, "action_cmd"};
  options::Command stats{"stats", "Token usage stats", "", {
      Option{"--json", "", "json", Type::Flag, std::nullopt, ""},
  }};
  options::Command root{"fer", "", "Ferrule starter CLI", {}, {},
                        {scan, retrieve, prime, action, stats}, "cmd"};
  return root;
}

int cmd_scan(const options::Parsed& args, const Context& ctx) {
  const locations::Locations& loc = ctx.locations();
  const std::filesystem::path root = paths::resolve(args.str("root"));
  // A mistyped root must not replace the stored graph with an empty one.
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    std::fflush(stdout);
    std::fprintf(stderr, "fer: error: root is not a directory: %s\n", root.c_str());
    return 1;
  }
  const scanweave::InfoGraph g = scanweave::scan(root, nullptr, ctx.workers());
  ensure_data_dir(loc);
  const std::string out_text = args.str("out");
  const std::filesystem::path out = out_text.empty() ? loc.graph_json : paths::resolve(out_text);
  scanweave::write_graph_json(out, g, ctx.workers());
  print("Scanned: " + std::to_string(g.node_count()) + " nodes, " +
        std::to_string(g.edge_count()) + " edges\n");
  print("Wrote: " + out.string() + "\n");
  return 0;
}

namespace {

// A loaded graph kept to the end of the process: the command ends with
// the run, and freeing a stored graph's million small objects (spread
// over the arenas of the threads that read it) would take a good part of
// a second. Still reachable, so no leak checker counts it.
const LeanGraph& keep_to_exit(LeanGraph g) {
  static std::vector<LeanGraph>* kept = new std::vector<LeanGraph>();
  kept->push_back(std::move(g));
  return kept->back();
}

// Rows that carry a node unchanged (the fallback when nothing scores) print
// its content: only those few are read back from the stored graph.
void restore_contents(const LeanGraph& g, RetrieveResult& result) {
  g.restore_rows(result.files, result.file_nodes);
  for (json::Value& row : result.files) g.restore(row);
  for (json::Value& edge : result.edges) g.restore(edge);
}

// The stored graph's answer to `query`, its rows whole. The rows are read
// back from the file after ranking: a file rewritten in the meantime is
// read and ranked again from the start (read_consistently). A stored graph
// of another project than this run's answers all the same, with one line
// on standard error that says so.
RetrieveResult answer(const options::Parsed& args, const Context& ctx, const std::string& query) {
  const locations::Locations& loc = ctx.locations();
  std::string stored_root;
  RetrieveResult answered = read_consistently([&] {
    LeanGraph g = load_lean_graph(loc, NodeFields::Ranked, {}, ReadPlan{ctx.workers()});
    stored_root = graph_root(g.graph());
    RetrieveResult result = retrieve(g.graph(), query, args.integer("top_files"),
                                     args.integer("top_edges"), loc.capability_index, ctx.workers());
    restore_contents(g, result);
    keep_to_exit(std::move(g));
    return result;
  });
  if (const auto line = other_project_notice(stored_root, loc.default_root, loc.base_dir / "fer")) {
    const std::string text = "fer: note: " + *line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return answered;
}

}  // namespace

int cmd_retrieve(const options::Parsed& args, const Context& ctx) {
  const std::string query = query_text(args.str("query"));
  RetrieveResult result = answer(args, ctx, query);
  if (args.flag("json")) {
    json::Object payload;
    payload.set("query", query);
    payload.set("files", json::Value(std::move(result.files)));
    payload.set("edges", json::Value(std::move(result.edges)));
    print_json(json::Value(std::move(payload)));
    return 0;
  }
  print(format_retrieve_text(query, result.files, result.edges));
  return 0;
}

int cmd_prime(const options::Parsed& args, const Context& ctx) {
  const locations::Locations& loc = ctx.locations();
  const std::string query =
      query_text(choose_prime_query(args.str("query"), ctx.query_variable()));
  RetrieveResult result = answer(args, ctx, query);
  const json::Array actions = read_action_events(loc.action_log, args.integer("recent_actions"));
  print(format_prime_block(query, result.files, result.edges, actions));
  return 0;
}

int cmd_action_log(const options::Parsed& args, const Context& ctx) {
  const locations::Locations& loc = ctx.locations();
  ensure_data_dir(loc);
  json::Object meta;
  std::string reason;
  if (!parse_meta(args.str("meta"), meta, reason)) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: invalid --meta JSON: %s\n", reason.c_str());
    return 2;
  }
  const std::string line = format_action_event(
      format_timestamp(std::chrono::system_clock::now()), args.str("kind"), args.str("summary"), meta);
  files::append_line(loc.action_log, line);
  print("ok\n");
  return 0;
}

int cmd_stats(const options::Parsed& args, const Context& ctx) {
  const json::Object payload = token_stats(ctx.locations().token_log);
  if (args.flag("json")) {
    print_json(json::Value(payload));
  } else {
    print(format_token_stats(payload));
  }
  return 0;
}

int run(const std::vector<std::string>& argv, const Context& ctx) {
  // A failure to fix the locations at start-up ends the run before any
  // option is looked at, even when help was asked.
  const locations::Locations& loc = ctx.locations();

  const options::Outcome outcome = options::parse(build_parser(loc), "fer", argv);
  if (!outcome.parsed) return outcome.exit_status;
  const options::Parsed& args = *outcome.parsed;
  const std::string& cmd = args.str("cmd");
  int status = 2;
  if (cmd == "scan") status = cmd_scan(args, ctx);
  else if (cmd == "retrieve") status = cmd_retrieve(args, ctx);
  else if (cmd == "prime") status = cmd_prime(args, ctx);
  else if (cmd == "action") status = cmd_action_log(args, ctx);
  else if (cmd == "stats") status = cmd_stats(args, ctx);
  // A hook or script reads the answer from standard output: output lost to
  // a full disk or a closed descriptor must not pass for success.
  process::flush_stdout();
  return status;
}

}  // namespace quorvel::fer
