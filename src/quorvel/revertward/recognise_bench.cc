// The recogniser on hostile commands: padding shaped after what each
// grading and operand pattern scans (blank runs after its words, runs of
// line feeds, one command after another on a single line, hyphen words with
// no operand after them), none of which any pattern matches, so every
// pattern reads all of it. A command can be as long as the payload limit
// admits; every shape must take time linear in its size, and the padding of
// tens of kilobytes that once made a pattern give up (and the hook let the
// command through) must take well under 50 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/revertward/hook.h"
#include "quorvel/revertward/recognise.h"

namespace quorvel::revertward {
namespace {

// `unit` repeated until `head`, the repeats and `tail` hold about `size` bytes.
std::string fill(std::string_view head, std::string_view unit, std::string_view tail, std::size_t size) {
  std::string s(head);
  s.reserve(size + unit.size() + tail.size());
  while (s.size() + tail.size() < size) s += unit;
  return s + std::string(tail);
}

std::string find_blanks_letters(std::size_t n) { return "find" + std::string(n / 2, ' ') + std::string(n / 2, 'a'); }
std::string find_blanks(std::size_t n) { return fill("find", " ", "", n); }
std::string find_line_feeds(std::size_t n) { return fill("find", "\n", "x", n); }
std::string finds_on_one_line(std::size_t n) { return fill("", ";find x", "", n); }
std::string delete_before_each_find(std::size_t n) { return fill("", "-delete;find x\n", "", n); }
std::string finds_in_blank_runs(std::size_t n) { return fill("", "find\n ", "x", n); }
std::string line_feeds(std::size_t n) { return fill("", "\n", "", n); }
std::string blank_lines(std::size_t n) { return fill("", "\n ", "", n); }
std::string separators_then_blanks(std::size_t n) { return std::string(n / 2, ';') + std::string(n / 2, ' ') + "x"; }
std::string rm_blanks(std::size_t n) { return fill("rm", " ", "", n); }
std::string rm_flag_blanks(std::size_t n) { return fill("rm -r", " ", "", n); }
std::string rm_flags_on_one_line(std::size_t n) { return fill("", ";rm\t-r", "", n); }
std::string hyphen_words_then_quote(std::size_t n) { return fill("xrm ", "-a ", "'", n); }
std::string rm_hyphen_runs(std::size_t n) { return fill("", "xrm -a", "", n); }
std::string colon_blanks(std::size_t n) { return fill(":", " ", "", n); }
std::string colon_redirect_blanks(std::size_t n) { return fill(": >", " ", "", n); }
std::string redirect_blanks(std::size_t n) { return fill("> ", " ", ">>x", n); }
std::string double_redirects(std::size_t n) { return fill("", ">> ", "", n); }
std::string dd_blanks(std::size_t n) { return fill("dd", " ", "x", n); }
std::string near_words(std::size_t n) { return fill("", ";truncatex;mkfsx;shredx;dd if=/dev/zer", "", n); }

void BM_Recognise(benchmark::State& state, std::string (*make)(std::size_t)) {
  const json::Object input{{"command", json::Value(make(static_cast<std::size_t>(state.range(0))))}};
  const json::Value tool("Bash");
  int grade = 0;
  std::size_t paths = 0;
  for (auto _ : state) {
    // Neither hard nor soft: both grading patterns read the whole command,
    // then the operand scan does.
    grade = static_cast<int>(grade_call(tool, input).grade);
    paths = target_paths(tool, input).size();
    benchmark::DoNotOptimize(grade);
    benchmark::DoNotOptimize(paths);
  }
  state.counters["grade"] = grade;  // 0: neither
  state.counters["paths"] = static_cast<double>(paths);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

#define HOSTILE(shape)                              \
  BENCHMARK_CAPTURE(BM_Recognise, shape, shape)     \
      ->Arg(64 << 10)                               \
      ->Arg(1 << 20)                                \
      ->Arg(static_cast<int>(kPayloadLimit))        \
      ->Unit(benchmark::kMillisecond)

HOSTILE(find_blanks_letters);      // find: the blank run, then a line without -delete
HOSTILE(find_blanks);
HOSTILE(find_line_feeds);          // find: a blank run over many lines
HOSTILE(finds_on_one_line);        // find: every command of one line
HOSTILE(delete_before_each_find);  // find: a -delete on each line, before its find
HOSTILE(finds_in_blank_runs);      // find: each one starts in the blank run of the one before
HOSTILE(line_feeds);               // command start: every line feed is one
HOSTILE(blank_lines);
HOSTILE(separators_then_blanks);
HOSTILE(rm_blanks);                // rm (hard, soft, operand): blanks and nothing after
HOSTILE(rm_flag_blanks);           // rm (hard): a flag word and blanks
HOSTILE(rm_flags_on_one_line);     // rm (hard, operand): flag words never followed by a blank
HOSTILE(hyphen_words_then_quote);  // operand: hyphen words it must give back one of
HOSTILE(rm_hyphen_runs);           // operand: an rm in every word
HOSTILE(colon_blanks);             // ":" truncation
HOSTILE(colon_redirect_blanks);    // ":" truncation, ">" (soft, operand)
HOSTILE(redirect_blanks);          // ">" (soft, operand): blanks, then only a double one
HOSTILE(double_redirects);         // ">" (soft, operand): appending redirections
HOSTILE(dd_blanks);                // dd
HOSTILE(near_words);               // truncate, mkfs, shred, dd one character short

}  // namespace
}  // namespace quorvel::revertward
