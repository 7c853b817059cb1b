// Text report.
#include "quorvel/audit/report_text.h"

#include <vector>

#include "quorvel/audit/debt.h"
#include "quorvel/audit/inputs.h"
#include "quorvel/audit/values.h"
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

const json::Array& list_or_empty(const json::Object& r, std::string_view key) {
  static const json::Array empty;
  const json::Value* v = r.find(key);
  if (v == nullptr) return empty;
  if (!v->is_array()) throw AuditError("'" + std::string(key) + "' is not a list");
  return v->as_array();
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
  auto h = [&](std::string_view t) { return colored("bold", t, color); };
  auto dim = [&](std::string_view t) { return colored("dim", t, color); };
  std::vector<std::string> L;

  std::size_t code_files = 0, symbols = 0;
  if (graph.is_object()) {
    for (const json::Value& n : list_of_maps(graph, "nodes")) {
      const json::Object& node = n.as_object();
      if (member_is(node, "kind", "file")) {
        if (is_code_file(file_id_text(required(node, "id")))) ++code_files;
      } else if (member_is(node, "kind", "symbol")) {
        ++symbols;
      }
    }
  }
  const json::Value& score = required(r, "debt_score");
  L.push_back("");
  L.push_back(h("Quorvel Audit \u2014 " + root.filename().string()));
  L.push_back(sep());
  L.push_back("");
  L.push_back(h("OVERVIEW"));
  L.push_back("  Code files: " + grouped(code_files) + "   Symbols: " + grouped(symbols));
  L.push_back("  Vexlo debt:  " + colored(debt_color(score), plain_text(score) + "/100  (" + debt_label(score) + ")", color));
  L.push_back("");

  json::Object no_coverage;
  const json::Value* tc = r.find("test_coverage");
  const json::Object& cov = tc != nullptr ? as_map(*tc, "test_coverage") : no_coverage;
  const json::Value pct = member_or(cov, "coverage_pct", "?");
  L.push_back(h("TEST COVERAGE"));
  L.push_back("  " + colored(coverage_color(pct), plain_text(pct) + "%", color) + "  (" +
              plain_text(member_or(cov, "tested_files", 0)) + "/" +
              plain_text(member_or(cov, "total_code_files", 0)) + " source files covered)");
  const json::Value untested = member_or(cov, "untested", json::Array{});
  if (untested.is_array() && !untested.as_array().empty()) {
    L.push_back(dim("  Largest untested:"));
    const json::Array& u = untested.as_array();
    for (std::size_t i = 0; i < u.size() && i < 4; ++i) L.push_back(dim("    \u00b7 " + plain_text(u[i])));
  } else if (!untested.is_array() && truthy(untested)) {
    throw AuditError("'untested' is not a list");
  }
  L.push_back("");

  const json::Array& dead = list_or_empty(r, "dead_exports");
  if (!dead.empty()) {
    L.push_back(h("DEAD EXPORTS  (" + std::to_string(dead.size()) + " symbols)"));
    for (std::size_t i = 0; i < dead.size() && i < 5; ++i) {
      const json::Object& d = as_map(dead[i], "dead export");
      L.push_back("  \u00b7 " + shown(d, "file") + ":" + shown(d, "line") + "  " +
                  dim(text_of(required(d, "symbol"), "a dead export's symbol")));
    }
    if (dead.size() > 5) L.push_back(dim("  ... and " + std::to_string(dead.size() - 5) + " more"));
    L.push_back("");
  }
  const json::Array& cycles = list_or_empty(r, "circular_deps");
  if (!cycles.empty()) {
    L.push_back(h("CIRCULAR DEPS  (" + std::to_string(cycles.size()) + " cycle(s))"));
    for (std::size_t i = 0; i < cycles.size() && i < 3; ++i) {
      if (!cycles[i].is_array()) throw AuditError("a cycle is not a list");
      std::string chain;
      const json::Array& ids = cycles[i].as_array();
      for (std::size_t k = 0; k < ids.size() && k < 4; ++k) {
        if (k > 0) chain += " \u2192 ";
        chain += text_of(ids[k], "a cycle's id");
      }
      L.push_back("  \u00b7 " + colored("orange", chain, color));
    }
    L.push_back("");
  }
  const json::Array& copies = list_or_empty(r, "copy_paste");
  if (!copies.empty()) {
    L.push_back(h("COPY-PASTE  (" + std::to_string(copies.size()) + " group(s))"));
    for (std::size_t i = 0; i < copies.size() && i < 4; ++i) {
      const json::Object& g = as_map(copies[i], "copy group");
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
      L.push_back("  \u00b7 " + shown(g, "copies") + "\u00d7 duplicate, " + shown(g, "lines") + " lines \u2014 " +
                  dim(names));
    }
    L.push_back("");
  }
  const json::Array& db = list_or_empty(r, "db_in_routes");
  if (!db.empty()) {
    L.push_back(h("DB IN ROUTES  (" + std::to_string(db.size()) + " file(s))"));
    for (std::size_t i = 0; i < db.size() && i < 4; ++i) {
      const json::Object& d = as_map(db[i], "DB hit");
      const json::Value& lines = required(d, "lines");
      if (!lines.is_array()) throw AuditError("'lines' is not a list");
      std::string listed;
      for (std::size_t k = 0; k < lines.as_array().size() && k < 3; ++k) {
        if (k > 0) listed += ", ";
        listed += plain_text(lines.as_array()[k]);
      }
      L.push_back("  \u00b7 " + shown(d, "file") + "  (" + shown(d, "count") + " calls, lines " + listed + ")");
    }
    L.push_back("");
  }
  const json::Array& todos = list_or_empty(r, "todos");
  if (!todos.empty()) {
    L.push_back(h("TODO / FIXME  (" + std::to_string(todos.size()) + ")"));
    for (std::size_t i = 0; i < todos.size() && i < 4; ++i) {
      const json::Object& t = as_map(todos[i], "TODO");
      L.push_back("  \u00b7 " + shown(t, "file") + ":" + shown(t, "line") + "  " +
                  dim(text::cp_prefix(text_of(required(t, "text"), "a TODO text"), 70)));
    }
    if (todos.size() > 4) L.push_back(dim("  ... and " + std::to_string(todos.size() - 4) + " more"));
    L.push_back("");
  }
  const json::Array& unguarded = list_or_empty(r, "missing_error_handling");
  if (!unguarded.empty()) {
    L.push_back(h("NO ERROR HANDLING  (" + std::to_string(unguarded.size()) + " function(s))"));
    for (std::size_t i = 0; i < unguarded.size() && i < 4; ++i) {
      const json::Object& u = as_map(unguarded[i], "unguarded call");
      L.push_back("  \u00b7 " + shown(u, "file") + ":" + shown(u, "line") + "  " +
                  dim(text_of(required(u, "symbol"), "an unguarded call's symbol") + "()"));
    }
    L.push_back("");
  }

  const json::Array tasks = fix_roadmap(r);
  if (!tasks.empty()) {
    L.push_back(sep());
    L.push_back(h("FIX ROADMAP"));
    L.push_back("");
    for (const json::Value& t : tasks) {
      const json::Object& task = t.as_object();
      L.push_back(colored("cyan", "  Week " + shown(task, "week") + ":  " + shown(task, "label"), color));
      L.push_back(dim("           Why: " + shown(task, "why")));
      const json::Array& files = task.at("files").as_array();
      for (std::size_t k = 0; k < files.size() && k < 2; ++k)
        L.push_back(dim("           \u2192 " + plain_text(files[k])));
      L.push_back("");
    }
  }
  L.push_back(sep());
  L.push_back(dim("  Run  ferc audit /path --fix  to launch Zoruro with this context pre-loaded."));

  std::string out;
  for (std::size_t i = 0; i < L.size(); ++i) {
    if (i > 0) out += '\n';
    out += L[i];
  }
  return out;
}

}  // namespace quorvel::audit
