// Parsing and node access shared by the syntax-tree extractors.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "quorvel/common/text.h"
#include "quorvel/scanweave_ast/extract/syntax_internal.h"

namespace quorvel::scanweave_ast::detail {

std::uint64_t thread_cpu_micros() {
  timespec ts{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return UINT64_MAX;
  return std::uint64_t(ts.tv_sec) * 1'000'000 + std::uint64_t(ts.tv_nsec) / 1'000;
}

SyntaxTree::SyntaxTree(const TSLanguage* lang, std::string_view src, const ParseBudget& budget) {
  // One parser per parse: parsers are cheap next to parsing, and nothing is
  // shared between calls or threads.
  std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
  if (src.size() > UINT32_MAX) throw std::runtime_error("text too large to parse");
  if (!parser || !ts_parser_set_language(parser.get(), lang))
    throw std::runtime_error("the tree-sitter runtime refused a grammar");
  // The runtime can stop a parse only by the clock on the wall or by a flag
  // raised from outside, and either way a halted parse resumes where it
  // stopped on the next call unless the parser is reset. So the parse runs
  // in wall-clock slices, and after each slice that halts, this thread's
  // own CPU clock says what the parse really spent: under the budget it
  // resumes, past it the file is given up. A thread that waited for a
  // processor spent nothing while it waited. A watchdog thread raising the
  // flag from each parsing thread's CPU clock would do the same with more
  // parts (a thread per process, a registry of running parses, a polling
  // period that adds to every overrun), and a test of it would have to
  // wait for its polling; here the clock is read only by the thread that
  // parses, between slices, and a test hands in its own.
  //
  // A slice lasts as long as the CPU time still unspent: a thread cannot
  // spend more CPU time than passes on the wall, so no slice carries the
  // parse past the budget by more than the shortest slice, and a parse
  // that ends within the budget on a processor of its own never halts: it
  // is the one call it was without a bound. A resumed parse gives the tree
  // of one call (checked on every file of the benchmark trees, parsed in
  // slices of a microsecond: bench/ast_file_times --resume-check).
  const auto cpu_now = budget.thread_cpu_micros ? budget.thread_cpu_micros : thread_cpu_micros;
  const std::uint64_t start = budget.cpu_micros ? cpu_now() : 0;
  std::uint64_t slice = budget.cpu_micros;
  for (;;) {
    ts_parser_set_timeout_micros(parser.get(), slice);
    ++slices_;
    tree_.reset(
        ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<std::uint32_t>(src.size())));
    if (tree_) return;
    // A clock that cannot be read gives up after the first slice (a read
    // that fails later makes the time spent past any budget): the bound
    // is then the wall-clock one it replaced.
    if (start == UINT64_MAX) return;
    slice = next_slice(budget, cpu_now() - start);
    if (slice == 0) return;
  }
}

std::uint64_t next_slice(const ParseBudget& budget, std::uint64_t spent) {
  if (spent >= budget.cpu_micros) return 0;
  return std::max(budget.cpu_micros - spent, budget.min_slice_micros);
}

std::string node_text(TSNode n, std::string_view src) {
  std::size_t start = ts_node_start_byte(n);
  std::size_t end = ts_node_end_byte(n);
  if (end > src.size()) end = src.size();
  if (start >= end) return {};
  const std::string_view bytes = src.substr(start, end - start);
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  return text::decode_utf8_ignore(bytes);
}

std::string_view strip_ascii(std::string_view s, std::string_view chars) {
  const std::size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

}  // namespace quorvel::scanweave_ast::detail
