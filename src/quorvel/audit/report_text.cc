// The text report a person reads of an audit: one writer per part of it
// (title and overview, coverage, each finding section from one table, the
// fix roadmap, the footer), run in the order the lines are printed.
#include "quorvel/audit/report_text.h"

#include <vector>

#include "quorvel/audit/debt.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/values.h"
#include "quorvel/common/graph_keys.h"
#include "quorvel/common/text.h"

namespace quorvel::audit {

namespace {

// Colour and style names and their escape sequences.
struct Code {
  std::string_view name;
  std::string_view seq;
};
constexpr Code kCodes[] = {
    {"red", "\x1b[91m"},  {"yellow", "\x1b[93m"}, {"green", "\x1b[92m"}, {"cyan", "\x1b[96m"},
    {"bold", "\x1b[1m"},  {"dim", "\x1b[2m"},     {"orange", "\x1b[33m"}, {"reset", "\x1b[0m"},
};

std::string sep() {
  std::string s;
  for (int i = 0; i < 52; ++i) s += "\u2501";
  return s;
}

// 1234567 -> "1,234,567".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

const std::string& text_of(const json::Value& v, std::string_view what) {
  if (!v.is_string()) throw AuditError(std::string(what) + " is not text");
  return v.as_string();
}

std::string shown(const json::Object& m, std::string_view key) { return plain_text(required(m, key)); }

std::string coverage_color(const json::Value& pct) {
  if (!pct.is_int()) return "red";
  const auto p = pct.as_int();
  return p >= 70 ? "green" : p >= 40 ? "yellow" : "red";
}

// The report's lines so far, and the two styles every part uses, bound to
// the report's colour switch.
struct Report {
  bool color;
  std::vector<std::string> lines;

  std::string h(std::string_view t) const { return colored("bold", t, color); }
  std::string dim(std::string_view t) const { return colored("dim", t, color); }
  void add(std::string line) { lines.push_back(std::move(line)); }
};

struct NodeCounts {
  std::size_t code_files = 0;
  std::size_t symbols = 0;
};

// The graph's code files (by the suffix of their id) and symbols; a graph
// that is not a map counts none.
NodeCounts count_nodes(const json::Value& graph) {
  NodeCounts n;
  if (!graph.is_object()) return n;
  for (const json::Value& v : list_of_maps(graph, keys::kNodes)) {
    const json::Object& node = v.as_object();
    if (member_is(node, keys::kKind, "file")) {
      if (is_code_file(file_id_text(required(node, keys::kId)))) ++n.code_files;
    } else if (member_is(node, keys::kKind, "symbol")) {
      ++n.symbols;
    }
  }
  return n;
}

// The title, the node counts and the debt score. The graph is counted
// before the score is looked up, so a bad graph is the fault reported.
void add_overview(Report& out, const fs::path& root, const json::Value& graph, const json::Object& r) {
  const NodeCounts counts = count_nodes(graph);
  const json::Value& score = required(r, "debt_score");
  out.add("");
  out.add(out.h("Quorvel Audit \u2014 " + root.filename().string()));
  out.add(sep());
  out.add("");
  out.add(out.h("OVERVIEW"));
  out.add("  Code files: " + grouped(counts.code_files) + "   Symbols: " + grouped(counts.symbols));
  out.add("  Vexlo debt:  " +
          colored(debt_color(score), plain_text(score) + "/100  (" + debt_label(score) + ")", out.color));
  out.add("");
}

// The coverage figure and the first few untested files; always shown.
void add_coverage(Report& out, const json::Object& r) {
  json::Object no_coverage;
  const json::Value* tc = r.find("test_coverage");
  const json::Object& cov = tc != nullptr ? as_map(*tc, "test_coverage") : no_coverage;
  const json::Value pct = member_or(cov, "coverage_pct", "?");
  out.add(out.h("TEST COVERAGE"));
  out.add("  " + colored(coverage_color(pct), plain_text(pct) + "%", out.color) + "  (" +
          plain_text(member_or(cov, "tested_files", 0)) + "/" +
          plain_text(member_or(cov, "total_code_files", 0)) + " source files covered)");
  const json::Value untested = member_or(cov, "untested", json::Array{});
  if (untested.is_array() && !untested.as_array().empty()) {
    out.add(out.dim("  Largest untested:"));
    const json::Array& u = untested.as_array();
    for (std::size_t i = 0; i < u.size() && i < 4; ++i) out.add(out.dim("    \u00b7 " + plain_text(u[i])));
  } else if (!untested.is_array() && truthy(untested)) {
    throw AuditError("'untested' is not a list");
  }
  out.add("");
}

// One entry line of each finding section.

std::string dead_export_line(const Report& out, const json::Value& entry) {
  const json::Object& d = as_map(entry, "dead export");
  return "  \u00b7 " + shown(d, "file") + ":" + shown(d, "line") + "  " +
         out.dim(text_of(required(d, "symbol"), "a dead export's symbol"));
}

// The cycle's first four ids, joined by arrows.
std::string cycle_line(const Report& out, const json::Value& entry) {
  if (!entry.is_array()) throw AuditError("a cycle is not a list");
  std::string chain;
  const json::Array& ids = entry.as_array();
  for (std::size_t k = 0; k < ids.size() && k < 4; ++k) {
    if (k > 0) chain += " \u2192 ";
    chain += text_of(ids[k], "a cycle's id");
  }
  return "  \u00b7 " + colored("orange", chain, out.color);
}

// The group's first two copies, each as its file's name and symbol name.
std::string copy_group_line(const Report& out, const json::Value& entry) {
  const json::Object& g = as_map(entry, "copy group");
  const json::Value& syms = required(g, "symbols");
  if (!syms.is_array()) throw AuditError("'symbols' is not a list");
  std::string names;
  for (std::size_t k = 0; k < syms.as_array().size() && k < 2; ++k) {
    const json::Object& s = as_map(syms.as_array()[k], "copy");
    const std::string& file = text_of(required(s, "file"), "a copy's file");
    if (k > 0) names += "  /  ";
    names += file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    names += "::" + shown(s, "name");
  }
  return "  \u00b7 " + shown(g, "copies") + "\u00d7 duplicate, " + shown(g, "lines") + " lines \u2014 " +
         out.dim(names);
}

// The file, its call count and its first three lines; never styled.
std::string db_hit_line(const Report&, const json::Value& entry) {
  const json::Object& d = as_map(entry, "DB hit");
  const json::Value& lines = required(d, "lines");
  if (!lines.is_array()) throw AuditError("'lines' is not a list");
  std::string listed;
  for (std::size_t k = 0; k < lines.as_array().size() && k < 3; ++k) {
    if (k > 0) listed += ", ";
    listed += plain_text(lines.as_array()[k]);
  }
  return "  \u00b7 " + shown(d, "file") + "  (" + shown(d, "count") + " calls, lines " + listed + ")";
}

std::string todo_line(const Report& out, const json::Value& entry) {
  const json::Object& t = as_map(entry, "TODO");
  return "  \u00b7 " + shown(t, "file") + ":" + shown(t, "line") + "  " +
         out.dim(text::cp_prefix(text_of(required(t, "text"), "a TODO text"), 70));
}

std::string unguarded_line(const Report& out, const json::Value& entry) {
  const json::Object& u = as_map(entry, "unguarded call");
  return "  \u00b7 " + shown(u, "file") + ":" + shown(u, "line") + "  " +
         out.dim(text_of(required(u, "symbol"), "an unguarded call's symbol") + "()");
}

// A finding section: shown only when its list is not empty, headed by its
// title with the list's length, then the first `shown` entries and, where
// `overflow`, a line counting the rest.
struct Section {
  std::string_view list;     // the key of the list in the result
  std::string_view title;    // the heading up to the count
  std::string_view unit;     // the heading after the count
  std::size_t shown;         // entries listed at most
  bool overflow;             // "... and N more" when there are more
  std::string (*entry)(const Report&, const json::Value&);
};

// In the order the sections are printed.
constexpr Section kSections[] = {
    {"dead_exports", "DEAD EXPORTS  (", " symbols)", 5, true, dead_export_line},
    {"circular_deps", "CIRCULAR DEPS  (", " cycle(s))", 3, false, cycle_line},
    {"copy_paste", "COPY-PASTE  (", " group(s))", 4, false, copy_group_line},
    {"db_in_routes", "DB IN ROUTES  (", " file(s))", 4, false, db_hit_line},
    {"todos", "TODO / FIXME  (", ")", 4, true, todo_line},
    {"missing_error_handling", "NO ERROR HANDLING  (", " function(s))", 4, false, unguarded_line},
};

void add_section(Report& out, const Section& s, const json::Object& r) {
  const json::Array& entries = list_or_empty(r, s.list);
  if (entries.empty()) return;
  out.add(out.h(std::string(s.title) + std::to_string(entries.size()) + std::string(s.unit)));
  for (std::size_t i = 0; i < entries.size() && i < s.shown; ++i) out.add(s.entry(out, entries[i]));
  if (s.overflow && entries.size() > s.shown)
    out.add(out.dim("  ... and " + std::to_string(entries.size() - s.shown) + " more"));
  out.add("");
}

// Week by week, when the roadmap has any task.
void add_roadmap(Report& out, const json::Object& r) {
  const json::Array tasks = fix_roadmap(r);
  if (tasks.empty()) return;
  out.add(sep());
  out.add(out.h("FIX ROADMAP"));
  out.add("");
  for (const json::Value& t : tasks) {
    const json::Object& task = t.as_object();
    out.add(colored("cyan", "  Week " + shown(task, "week") + ":  " + shown(task, "label"), out.color));
    out.add(out.dim("           Why: " + shown(task, "why")));
    const json::Array& files = task.at("files").as_array();
    for (std::size_t k = 0; k < files.size() && k < 2; ++k)
      out.add(out.dim("           \u2192 " + plain_text(files[k])));
    out.add("");
  }
}

void add_footer(Report& out) {
  out.add(sep());
  out.add(out.dim("  Run  ferc audit /path --fix  to launch Zoruro with this context pre-loaded."));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string colored(std::string_view code, std::string_view text, bool enabled) {
  if (!enabled) return std::string(text);
  std::string out;
  for (const Code& c : kCodes) {
    if (c.name == code) out += c.seq;
  }
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string format_report(const fs::path& root, const json::Value& graph, const json::Object& r, bool color) {
  Report out{color, {}};
  add_overview(out, root, graph, r);
  add_coverage(out, r);
  for (const Section& s : kSections) add_section(out, s, r);
  add_roadmap(out, r);
  add_footer(out);
  return joined(out.lines);
}

}  // namespace quorvel::audit
