// Symbols and import edges of one source file, read from tree-sitter syntax
// trees for TypeScript/TSX, JavaScript/JSX, Python and Go, with regex
// fallbacks where a grammar is not available.
//
// The grammar set is loaded once, when the program starts (load_grammars()
// of its kWithoutEnv value), and passed to every call read-only; every
// extraction call creates its own parser and tree, so the functions below
// may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/scanweave/graph.h"
#include "quorvel/scanweave/symbols/symbols.h"

struct TSLanguage;

namespace quorvel::scanweave_ast {

using scanweave::Edge;
using scanweave::SymbolRecord;

// The environment variable that switches parts of the grammar set off: a
// comma-separated list of typescript, tsx, javascript, python, go and
// regex. A listed grammar counts as one that failed to load; "regex" makes
// the regex symbol fallbacks and the regex builder count as not loadable.
// Unknown names are ignored. The program reads it once, at start-up.
inline constexpr const char* kWithoutEnv = "SCANWEAVE_AST_WITHOUT";

// The bounds on one parse. The parser's error recovery is quadratic on some
// crafted text (a run of thousands of quote characters takes minutes) and
// its memory grows without end on others (a 299 KB run of nested brackets
// holds 458 MB), so a parse that passes a bound is given up and its file
// read as if its grammar were not available. Which files are given up
// depends on the file alone, never on load or the number of workers: the
// two bounds that decide are counted in bytes, by the allocator hooks that
// see every block the runtime takes (parse_memory.h), and a parse handed
// the same text takes the same blocks in the same order.
//
// Memory: the bytes one tree holds at once, its parse and the walks over
// it together. The real files that hold the most (every TypeScript/
// JavaScript, Python and Go file of the benchmark trees: bench/
// ast_file_times --memory) hold 15.3 MiB (go idna/tables13.0.0.go), 9.3 MiB
// (a minified js library), 7.8 MiB (the rxjs bundle) and 5.0 MiB (python
// _pydecimal.py), so the bound is six times the largest. A parse stops
// within a few hundred KB past it and a walk at the next node (one growth
// of its path past it), so eight workers that all meet such files hold
// about 800 MB (bench/README.md).
inline constexpr std::size_t kParseMemoryBytes = std::size_t(96) << 20;

// Work: the bytes one tree has been handed in all, freed or not. The
// recovery that takes minutes copies ever longer child lists, so the sum
// grows as its time does (16,000 quotes: 0.86 s of CPU time and 465 MB;
// twice as many quotes, about four times both), while the real files that
// take the most take 20.4 MiB (go x86asm/tables.go; ssa/rewrite386.go 19.1
// MiB): the bound is twenty-five times that. A run of quotes passes it
// after about 1 s of CPU time, however long the run.
inline constexpr std::uint64_t kParseWorkBytes = std::uint64_t(512) << 20;

// A guard on time as well, for text that would keep the parser busy
// without taking memory (none is known: every crafted shape of the
// benchmark is stopped by a bound above within 3 s, or parsed within
// 1.2 s): a parse that spends this much of its thread's CPU time in one
// attempt is given up. It counts CPU time, never the clock on the wall,
// so waiting for a processor spends none of it.
inline constexpr std::uint64_t kParseBudgetMicros = 10'000'000;

struct ParseBudget {
  // CPU time of the parsing thread one parse may spend, in microseconds
  // (0: no bound).
  std::uint64_t cpu_micros = kParseBudgetMicros;
  // A parse halted by the clock on the wall starts again in a slice twice
  // as long, and at least this long (SyntaxTree in syntax_internal.h).
  std::uint64_t min_slice_micros = 10'000;
  // The calling thread's CPU time so far, in microseconds; null: its own
  // CPU clock. Tests hand in a clock of their own.
  std::uint64_t (*thread_cpu_micros)() = nullptr;
  // Bytes one tree may hold at once (0: no bound).
  std::size_t memory_bytes = kParseMemoryBytes;
  // Bytes one tree may be handed in all (0: no bound).
  std::uint64_t work_bytes = kParseWorkBytes;
};

// Why a parse was given up: the bound it passed first.
enum class GiveUp { none, cpu, memory, work };

// What this process can parse with. Handles are immutable grammar tables
// compiled into the program.
struct Grammars {
  // All four of TypeScript, TSX, JavaScript and Python loaded; the four
  // handles below are meaningful only while this is true.
  bool ast_available = false;
  // The message of the first failure of that group, empty when it loaded.
  std::string failure;
  // The regex symbol fallbacks (and the regex builder) can be used.
  bool regex_available = true;

  const TSLanguage* typescript = nullptr;
  const TSLanguage* tsx = nullptr;
  const TSLanguage* javascript = nullptr;
  const TSLanguage* python = nullptr;
  // Loaded independently of the group above; null when not available.
  const TSLanguage* go = nullptr;

  // The bounds on one parse (ParseBudget).
  ParseBudget parse_budget;

  bool go_available() const { return go != nullptr; }
};

// Loads the grammar set as if kWithoutEnv held `without`: the TypeScript,
// TSX, JavaScript and Python grammars all or nothing (the first failure
// stops the sequence and becomes `failure`), then Go on its own, silently.
// A grammar the tree-sitter runtime refuses (another ABI) counts as failed.
// Never throws.
Grammars load_grammars(std::string_view without);

// The start-up warning line, without its line end, when the four-grammar
// group failed: "[warn] tree-sitter not available, falling back to regex: "
// plus the failure message; empty when the group loaded.
std::string startup_warning(const Grammars& g);

// The grammar for a TypeScript-family file by its lower-cased extension:
// ".tsx" TSX, ".js"/".jsx" JavaScript, anything else TypeScript (exact
// comparisons). Null unless g.ast_available.
const TSLanguage* ts_family_language(const Grammars& g, std::string_view ext);

// --- Syntax-tree extractors. Each returns the empty list when its grammar
// is not available or the parse passes a bound of its budget; syntax
// errors are walked like any other node; none of them prints or throws
// for a file's content. `content` is the decoded
// (valid UTF-8) file text, `file_path` the file node id.

// Functions, const/let-bound arrow functions and function expressions,
// classes, interfaces, type aliases, enums and methods.
std::vector<SymbolRecord> extract_symbols_ts_ast(const Grammars& g, std::string_view content,
                                                 std::string_view file_path, std::string_view ext);
// Functions at any depth (routes by nearby route decorators) and classes.
std::vector<SymbolRecord> extract_symbols_py_ast(const Grammars& g, std::string_view content,
                                                 std::string_view file_path);
// Functions, methods and upper-case named types.
std::vector<SymbolRecord> extract_symbols_go_ast(const Grammars& g, std::string_view content,
                                                 std::string_view file_path);

// Import statements ("imports") and require calls ("requires").
std::vector<Edge> extract_imports_ts_ast(const Grammars& g, std::string_view content,
                                         std::string_view file_path, std::string_view ext);
// import and from-import statements ("imports").
std::vector<Edge> extract_imports_py_ast(const Grammars& g, std::string_view content,
                                         std::string_view file_path);
// Go import entries with a double-quoted path ("imports").
std::vector<Edge> extract_imports_go_ast(const Grammars& g, std::string_view content,
                                         std::string_view file_path);

// --- Dispatch by extension (exact, case-sensitive; the scan lower-cases).

// Symbols of one file: the syntax-tree extractor of its language when that
// grammar is available and the parse finishes within its budget (its result
// is final, even when empty); otherwise
// the regex extractors for the TypeScript family, ".py" and ".php" (empty
// when the regex fallbacks are switched off); Go without its grammar and
// every other extension get none.
std::vector<SymbolRecord> extract_symbols(const Grammars& g, std::string_view content,
                                          std::string_view file_id, std::string_view ext);

// Import edges of one file: the syntax-tree extractor of its language when
// that grammar is available and the parse finishes within its budget, else
// parse_relations_regex.
std::vector<Edge> extract_imports(const Grammars& g, std::string_view content,
                                  std::string_view file_id, std::string_view ext);

// Both of one file: equal to {extract_symbols(...), extract_imports(...)},
// but a file whose grammar is available is parsed once for the two walks.
struct FileExtraction {
  std::vector<SymbolRecord> symbols;
  std::vector<Edge> imports;
  // The bound the file's parse passed, so both lists came from the
  // fallbacks: the caller says so, or a file would lose its syntax-tree
  // symbols in silence. GiveUp::none when they did not.
  GiveUp given_up = GiveUp::none;
  // What the file's tree held at most and was handed in all, its parse and
  // walks together, in bytes (the bounds memory_bytes and work_bytes of
  // ParseBudget); 0 when nothing was parsed.
  std::size_t tree_peak_bytes = 0;
  std::uint64_t tree_allocated_bytes = 0;
};
FileExtraction extract_file(const Grammars& g, std::string_view content, std::string_view file_id,
                            std::string_view ext);

// The five-rule regex import pass, rule by rule, matches left to right;
// `to` is the raw captured text, repeats kept. Linear in the text whatever
// it holds. Text that is not valid UTF-8 throws regex::RegexError.
std::vector<Edge> parse_relations_regex(std::string_view file_id, std::string_view text);

}  // namespace quorvel::scanweave_ast
