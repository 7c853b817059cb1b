// The side-by-side comparison of this builder's graph with the regex
// builder's: both scans timed, both graphs written, and a report of counts,
// symbol types and samples of the symbols only one side found.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "quorvel/common/parallel.h"
#include "quorvel/scanweave/scan.h"
#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast {

// The regex builder's scan of a root, or none when it is not available.
using RegexScan = std::function<scanweave::InfoGraph(const std::filesystem::path& root)>;

// Runs the comparison on `root` (resolved): writes this builder's graph to
// `ast_out` first, then, when `regex_scan` is given, the regex graph to
// `regex_out`, and prints the report to `out` line by line as it goes.
// `ast_out` and `regex_out` are printed as given. This builder's scan and
// both writes use `workers` threads. Failures (a scan, a write) propagate,
// with what was printed so far left standing.
void compare(const std::filesystem::path& root, const std::string& ast_out, const std::string& regex_out,
             const RegexScan* regex_scan, const Grammars& grammars, std::ostream& out,
             unsigned workers = parallel::processor_count());

// One report row: "  ", the label padded to 35 code points, then the two
// values right-aligned in 10 code points each; nothing is cut.
std::string report_row(std::string_view label, std::string_view ast, std::string_view regex);

// A quoted literal of `s` for the report: single quotes, or double quotes
// when `s` holds a single quote and no double quote; backslash, the quote,
// tab, line feed and carriage return escaped with a backslash, and every
// other control or invisible format character as \xNN or \uNNNN, so a
// hostile file name cannot drive the terminal.
std::string quoted_id(std::string_view s);

// `s` with the same control and format characters escaped, unquoted.
std::string printable(std::string_view s);

// The warning line, without its line end, for a file whose parse passed
// the bound `why` of its budget: "[warn] ", the file id (printable), the
// bound ("after 10 s of CPU time", "past 96 MiB of memory", "past 512 MiB
// of allocations") and where the file's symbols and imports came from
// instead.
std::string abandoned_parse_warning(const Grammars& g, std::string_view file_id, GiveUp why);

}  // namespace quorvel::scanweave_ast
