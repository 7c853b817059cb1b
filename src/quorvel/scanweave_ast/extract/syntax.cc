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

SyntaxTree::SyntaxTree(const TSLanguage* lang, std::string_view src, const ParseBudget& budget)
    : memory_(MemoryLimits{budget.memory_bytes, budget.work_bytes}) {
  if (src.size() > UINT32_MAX) throw std::runtime_error("text too large to parse");
  // The bounds on memory and work are what decide which files are given
  // up, and they are counted by the allocator hooks, so a parse that ends
  // must be one uninterrupted call: a parse halted and resumed takes
  // slightly different blocks (a resumed parse gives the same tree, but on
  // 1,976 of the 12,602 files of the benchmark trees other memory
  // figures: bench/ast_file_times --resume-check), and a file near a bound
  // would then be given up or not by how often the machine made it wait.
  //
  // The guard on CPU time needs a clock, and the runtime stops a parse only
  // by the clock on the wall or by a flag. So each attempt runs for a
  // wall-clock slice, at first as long as the whole guard: an attempt on a
  // processor of its own that ends within the guard never halts. One that
  // halts asks this thread's CPU clock what it spent: the guard or more,
  // and the file is given up; less (the thread waited for a processor),
  // and the parse starts afresh, with a fresh parser and its counts from
  // zero, in a slice twice as long, so a parse on a crowded machine ends
  // in a few attempts. A thread cannot spend more CPU time than passes on
  // the wall, so an attempt overruns the guard by at most its slice less
  // the guard.
  const auto cpu_now = budget.thread_cpu_micros ? budget.thread_cpu_micros : thread_cpu_micros;
  std::uint64_t slice = budget.cpu_micros;
  for (;;) {
    const std::uint64_t start = budget.cpu_micros ? cpu_now() : 0;
    {
      // One parser per parse: parsers are cheap next to parsing, and
      // nothing is shared between calls or threads.
      std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
      if (!parser || !ts_parser_set_language(parser.get(), lang))
        throw std::runtime_error("the tree-sitter runtime refused a grammar");
      // The allocator hooks raise this flag once the parse passes a bound
      // on memory or work; the runtime reads it every hundred steps or so,
      // from its own C frames, so the parse stops at a point set by the
      // text alone.
      ts_parser_set_cancellation_flag(parser.get(), memory_.cancel_flag());
      ts_parser_set_timeout_micros(parser.get(), slice);
      ++slices_;
      tree_.reset(
          ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<std::uint32_t>(src.size())));
    }
    if (tree_ || memory_.overrun() != Overrun::none) return;
    // A clock that cannot be read gives up after the first slice (a read
    // that fails later makes the time spent past any guard).
    out_of_cpu_ = true;
    if (start == UINT64_MAX) return;
    slice = next_slice(budget, slice, cpu_now() - start);
    if (slice == 0) return;
    out_of_cpu_ = false;
    memory_.restart();
  }
}

std::uint64_t next_slice(const ParseBudget& budget, std::uint64_t slice, std::uint64_t spent) {
  if (spent >= budget.cpu_micros) return 0;
  if (slice > UINT64_MAX / 2) return UINT64_MAX;
  return std::max(2 * slice, budget.min_slice_micros);
}

GiveUp SyntaxTree::given_up() const {
  switch (memory_.overrun()) {
    case Overrun::memory:
      return GiveUp::memory;
    case Overrun::work:
      return GiveUp::work;
    case Overrun::none:
      break;
  }
  return out_of_cpu_ ? GiveUp::cpu : GiveUp::none;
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
