// The comparison report. Its layout (rules, row widths, the order of the
// blocks) is what users read side by side, so it is built line by line.
#include "quorvel/scanweave_ast/compare.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "quorvel/common/text.h"
#include "quorvel/scanweave_ast/scan.h"

namespace quorvel::scanweave_ast {

namespace {

// Concatenates n copies of unit. The rules below use a three-byte UTF-8 character, so a 60-wide
// rule is 180 bytes but 60 code points.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

const std::string kDoubleRule = repeat("\xE2\x95\x90", 60);  // U+2550
const std::string kRule = repeat("\xE2\x94\x80", 60);        // U+2500
// The rule under the breakdown header is 55 code points, five short of the table's other rules.
const std::string kShortRule = repeat("\xE2\x94\x80", 55);

// Two decimals for the scan-time cells, e.g. 0.004 prints as "0.00" and 1.237 as "1.24".
std::string fixed2(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", seconds);
  return buf;
}

// Pads by code points, not bytes, so "é" (two bytes) counts as one column. A string already at or
// past width is returned unchanged, which is how a long label widens its row instead of being cut.
std::string pad_right(std::string_view s, std::size_t width) {
  std::string out(s);
  for (std::size_t n = text::cp_length(s); n < width; ++n) out += ' ';
  return out;
}

// Spaces go first so values right-align; e.g. "22" at width 10 gets eight spaces.
std::string pad_left(std::string_view s, std::size_t width) {
  std::string out;
  for (std::size_t n = text::cp_length(s); n < width; ++n) out += ' ';
  out += s;
  return out;
}

// Zero-width and direction-changing format characters and the line and
// paragraph separators: invisible in a terminal, yet able to disguise text.
bool is_invisible_format(char32_t cp) {
  return cp == 0xAD || cp == 0x61C || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// Appends `s` with control characters escaped; `quote` (0 for none) and
// backslash are escaped too when quoting.
void append_escaped(std::string& out, std::string_view s, char quote) {
  // Walks one code point at a time; start marks where the current one began, so an ordinary
  // character is copied as its original bytes.
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::next_cp(s, pos);
    char buf[16];
    // Only when quoting do backslash and the chosen quote get a backslash; with quote 0 this
    // branch is skipped, so printable leaves backslashes as they are. Both characters are ASCII,
    // so char(cp) is exact.
    if (quote && (cp == '\\' || cp == char32_t(quote))) {
      out += '\\';
      out += char(cp);
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
      out += buf;
    } else if (is_invisible_format(cp)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(cp));
      out += buf;
    } else {
      // Everything else, multibyte text like é included, is copied through byte for byte.
      out.append(s.substr(start, pos - start));
    }
  }
}

// Ids and names come from file names in the scanned tree: make them text
// before anything else looks at them.
std::string valid(std::string_view s) {
  // Invalid UTF-8 becomes U+FFFD (the test's "bad\xFF" comes out with the replacement character),
  // so the escaping only ever sees decoded code points.
  return text::decode_utf8_replace(s);
}

// One side's symbol tallies: a count per symbol_type, and the set of symbol ids used for the
// one-sided lists.
struct Counts {
  std::map<std::string, std::int64_t> types;
  std::set<std::string> ids;
};

// Only nodes of kind "symbol" count. A repeated id is stored once in the set but adds to its
// type's count each time.
Counts symbol_counts(const scanweave::InfoGraph& g) {
  Counts c;
  for (const scanweave::Node& n : g.nodes) {
    if (n.kind != "symbol") continue;
    ++c.types[n.symbol_type];
    c.ids.insert(n.id);
  }
  return c;
}

// The first five members (in the set's order) as a list of quoted ids.
std::string sample(const std::set<std::string>& ids) {
  std::string out = "[";
  std::size_t shown = 0;
  for (const std::string& id : ids) {
    // Stops after five. std::set orders by bytes, so e.g. an id holding the 0x1b byte sorts before
    // one holding 'i' at the same place.
    if (shown == 5) break;
    // shown++ is zero only for the first id, so the separator goes before every later one.
    if (shown++) out += ", ";
    out += quoted_id(id);
  }
  return out + "]";
}

// Set difference a minus b, built by walking a in order, so the result stays sorted for sample.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  for (const std::string& s : a)
    if (!b.count(s)) out.insert(s);
  return out;
}

// steady_clock is monotonic, so a wall-clock change during a scan cannot make a time negative.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// When every cell fits, a row is 2 + 35 + 1 + 10 + 1 + 10 = 59 code points.
std::string report_row(std::string_view label, std::string_view ast, std::string_view regex) {
  return "  " + pad_right(label, 35) + " " + pad_left(ast, 10) + " " + pad_left(regex, 10);
}

std::string printable(std::string_view s) {
  std::string out;
  append_escaped(out, valid(s), 0);
  return out;
}

std::string quoted_id(std::string_view s) {
  const std::string v = valid(s);
  // Double quotes only when v has a ' and no ". E.g. it's becomes "it's", but it's "q" keeps
  // single quotes and escapes the ' instead.
  const char quote = (v.find('\'') != std::string::npos && v.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  append_escaped(out, v, quote);
  out += quote;
  return out;
}

// %g keeps the bound short: 1 << 16 bytes prints as 0.0625 MiB, 10'000'000 µs as 10 s, and 1 µs as
// 1e-06 s.
std::string abandoned_parse_warning(const Grammars& g, std::string_view file_id, GiveUp why) {
  const ParseBudget& b = g.parse_budget;
  char bound[96];
  // Any reason other than memory or work, cpu included, is worded as CPU time.
  switch (why) {
    case GiveUp::memory:
      std::snprintf(bound, sizeof bound, "past %g MiB of memory", double(b.memory_bytes) / (1 << 20));
      break;
    case GiveUp::work:
      std::snprintf(bound, sizeof bound, "past %g MiB of allocations", double(b.work_bytes) / (1 << 20));
      break;
    default:
      std::snprintf(bound, sizeof bound, "after %g s of CPU time", double(b.cpu_micros) / 1e6);
      break;
  }
  const std::string ext = scanweave::file_ext(file_id);
  // Only TypeScript-family and Python files have regex symbol extractors
  // (PHP is never parsed); Go has none.
  const bool regex_symbols = g.regex_available && ext != ".go";
  return "[warn] " + printable(file_id) + ": parse given up " + bound + ", " +
         (regex_symbols ? "symbols and imports from the regex fallback"
                        : "no symbols, imports from the regex fallback");
}

void compare(const std::filesystem::path& root, const std::string& ast_out, const std::string& regex_out,
             const RegexScan* regex_scan, const Grammars& grammars, std::ostream& out, unsigned workers) {
  // The title block is flushed before scanning, so it is already out if the scan then throws.
  out << "\n" << kDoubleRule << "\n";
  out << "  Comparing AST vs Regex on: " << printable(root.filename().native()) << "\n";
  out << kDoubleRule << "\n" << std::flush;

  auto t0 = std::chrono::steady_clock::now();
  const AstGraph ast = scan(root, nullptr, grammars, workers);
  const double ast_time = seconds_since(t0);
  // Given-up parses are printed after the AST scan and before any write, in the order
  // abandoned_parses holds them.
  for (const auto& [id, why] : ast.abandoned_parses)
    out << "  " << abandoned_parse_warning(grammars, id, why) << "\n";
  // The AST graph is written before the regex scan starts, so it exists even if the regex side
  // fails.
  write_graph(ast_out, ast, workers);

  std::optional<scanweave::InfoGraph> regex;
  double regex_time = 0;
  // Without a regex scan, regex stays empty and regex_time stays 0 (printed as 0.00). regex_out is
  // neither read nor written, and every regex count cell shows "-".
  if (regex_scan) {
    t0 = std::chrono::steady_clock::now();
    regex = (*regex_scan)(root);
    regex_time = seconds_since(t0);
    scanweave::write_graph_json(regex_out, *regex, workers);
  } else {
    out << "  [warn] Original scanweave not found \xE2\x80\x94 skipping regex comparison\n";
  }

  const scanweave::InfoGraph& a = ast.graph;
  auto count = [&](std::int64_t v) { return std::to_string(v); };
  out << "\n" << kRule << "\n";
  out << report_row("Metric", "AST", "Regex") << "\n";
  out << kRule << "\n";
  out << report_row("Scan time (s)", fixed2(ast_time), fixed2(regex_time)) << "\n";
  out << report_row("Files indexed", count(a.file_count()), regex ? count(regex->file_count()) : "-") << "\n";
  out << report_row("Symbols extracted", count(a.symbol_count), regex ? count(regex->symbol_count) : "-") << "\n";
  out << report_row("Edges (imports/refs)", count(a.edge_count()), regex ? count(regex->edge_count()) : "-")
      << "\n";

  if (regex) {
    // The type rows are the union of both sides in set order, so a type only one side found still
    // gets a row, with 0 on the other side.
    const Counts ac = symbol_counts(a), rc = symbol_counts(*regex);
    std::set<std::string> types;
    for (const auto& [t, n] : ac.types) types.insert(t);
    for (const auto& [t, n] : rc.types) types.insert(t);
    out << "\n  Symbol breakdown:\n";
    out << report_row("Type", "AST", "Regex") << "\n";
    out << "  " << kShortRule << "\n";
    for (const std::string& t : types) {
      auto in = [&](const Counts& c) {
        auto it = c.types.find(t);
        return count(it == c.types.end() ? 0 : it->second);
      };
      out << report_row(printable(t), in(ac), in(rc)) << "\n";
    }
    // Ids are compared as exact strings; an id present on both sides appears in neither list.
    const std::set<std::string> only_ast = minus(ac.ids, rc.ids), only_regex = minus(rc.ids, ac.ids);
    out << "\n  Symbols found ONLY by AST (" << only_ast.size() << " total): " << sample(only_ast) << "\n";
    out << "  Symbols found ONLY by Regex (" << only_regex.size() << " total): " << sample(only_regex) << "\n";
  }

  out << "\n  AST graph:   " << ast_out << "\n";
  if (regex) out << "  Regex graph: " << regex_out << "\n";
  out << "\n" << std::flush;
}

}  // namespace quorvel::scanweave_ast
