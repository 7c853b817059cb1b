#include <gtest/gtest.h>
#include <pthread.h>

#include "quorvel/scanweave/symbols/symbol_common.h"
#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using testing::all_grammars;
using testing::show;

std::string ts(std::string_view src, std::string_view ext = ".ts") {
  return show(extract_symbols_ts_ast(all_grammars(), src, "f.ts", ext));
}

TEST(TsSymbols, CasesByNodeKind) {
  struct Case {
    const char* src;
    const char* ext;
    const char* want;
  };
  const Case cases[] = {
      // Functions: classification by name and export.
      {"export function handler() {}", ".ts", "handler use_case high exported 0-0"},
      {"function format() {\n}\n", ".ts", "format utility medium - 0-1"},
      {"export function GET() {}", ".ts", "GET api_route high exported 0-0"},
      {"export function useCart() {}", ".ts", "useCart hook high exported 0-0"},
      {"export function Widget() {}", ".ts", "Widget use_case medium exported 0-0"},
      {"function* gen() {}", ".js", "gen utility medium - 0-0"},
      {"export default function main() {}", ".ts", "main use_case high exported 0-0"},
      // Lexical declarations: rows of the whole declaration, one export flag.
      {"export const a = () => 1,\n  b = async () => 2, c = 3;", ".ts",
       "a use_case high exported 0-1; b use_case high exported 0-1"},
      {"let a = () => 1, b = function () {};", ".js", "a utility medium - 0-0; b utility medium - 0-0"},
      {"const f = async () => {}", ".ts", "f utility medium - 0-0"},
      {"var f = () => {}; const g = memo(() => {}); const h = (() => {}); const x = 3;", ".ts", ""},
      // Models.
      {"export class Store { load() {} #reset() {} static get size() {} }", ".ts",
       "Store model high exported 0-0; load use_case medium - 0-0; size use_case medium - 0-0"},
      {"export interface Props {}\nexport enum Color { Red }\ntype Id = string;", ".ts",
       "Props model high exported 0-0; Color model high exported 1-1; Id model high - 2-2"},
      {"abstract class Base { run() {} }", ".ts", "run use_case medium - 0-0"},
      // Methods: object literals too, raw name text for strings and computed names.
      {"const o = { save() {}, 'quoted'() {}, [key]() {} };", ".js",
       "save use_case medium - 0-0; 'quoted' use_case medium - 0-0; [key] use_case medium - 0-0"},
      // First wins across kinds and classes.
      {"class A { constructor() {} }\nclass B { constructor() {} }", ".ts",
       "A model high - 0-0; constructor use_case medium - 0-0; B model high - 1-1"},
      {"class A { run() {} }\nexport function run() {}", ".ts",
       "A model high - 0-0; run use_case medium - 0-0"},
      // Nesting: the outer symbol first, the inner one not exported.
      {"export function outer() {\n  function inner() {}\n}", ".ts",
       "outer use_case high exported 0-2; inner utility medium - 1-1"},
      // Only the immediate parent exports.
      {"export namespace N { function f() {} }", ".ts", "f utility medium - 0-0"},
      // JSX and TSX parse with their own grammars.
      {"export const App = () => <div>{x}</div>;", ".tsx", "App use_case medium exported 0-0"},
      {"export const App = () => <div/>;", ".jsx", "App use_case medium exported 0-0"},
      // Declarations inside and around syntax errors are still found.
      {"function ok() {}\n)))\nclass Later {}", ".ts", "ok utility medium - 0-0; Later model high - 2-2"},
      {"", ".ts", ""},
      {"// nothing here\nlet x = 1;", ".js", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(ts(c.src, c.ext), c.want);
  }
}

TEST(TsSymbols, RecordCarriesIdHashAndKeywords) {
  const std::string src = "// lead\nexport function loadUserCart() {\n  return 1;\n}\n";
  const auto syms = extract_symbols_ts_ast(all_grammars(), src, "src/cart.ts", ".ts");
  ASSERT_EQ(syms.size(), 1u);
  EXPECT_EQ(syms[0].id, "src/cart.ts::loadUserCart");
  EXPECT_EQ(syms[0].line_start, 1);
  EXPECT_EQ(syms[0].line_end, 3);
  const auto lines = scanweave::split_lines(src);
  EXPECT_EQ(syms[0].body_hash, scanweave::body_hash(lines, 1, 3));
  EXPECT_EQ(syms[0].keywords, (std::vector<std::string>{"loadusercart", "load", "user", "cart"}));
}

TEST(TsSymbols, RowsCountLineFeedsWhileBodyHashesIndexTheLineList) {
  // A form feed ends a line of the line list but not a tree row, so the
  // second function's body hash covers the line list's row 1 (the form-fed
  // tail of the first line), not its own text.
  const std::string src = "function a() {}\f\nfunction b() {}\n";
  const auto syms = extract_symbols_ts_ast(all_grammars(), src, "f.js", ".js");
  ASSERT_EQ(syms.size(), 2u);
  EXPECT_EQ(syms[1].line_start, 1);
  const auto lines = scanweave::split_lines(src);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(syms[1].body_hash, scanweave::body_hash(lines, 1, 1));
  // Carriage returns alone: every node is on row 0.
  EXPECT_EQ(ts("function a() {}\rfunction b() {}\r", ".js"),
            "a utility medium - 0-0; b utility medium - 0-0");
}

// Stack frames under AddressSanitizer carry red zones and grow a few times;
// a walk that recursed per level would still need far more than this.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kStackScale = 4;
#else
constexpr std::size_t kStackScale = 1;
#endif
#else
constexpr std::size_t kStackScale = 1;
#endif

TEST(TsSymbols, DeepNestingNeedsNoDeepStack) {
  // 20 000 chained additions nest one level per operator. On a 256 KiB
  // thread stack a walk that recursed per level would overflow.
  std::string src = "export const f = () => 0";
  for (int i = 0; i < 20000; ++i) src += "+1";
  src += ";\nfunction tail() {}\n";
  std::string got;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackScale * 256 * 1024);
  // The depth is the point, not the budget: a sanitizer build parses this
  // many times slower.
  Grammars g = all_grammars();
  g.parse_budget.cpu_micros = 0;
  struct Job {
    const std::string* src;
    const Grammars* g;
    std::string* got;
  } job{&src, &g, &got};
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  *j->got = show(extract_symbols_ts_ast(*j->g, *j->src, "f.ts", ".ts"));
                  return nullptr;
                },
                &job),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(got, "f use_case high exported 0-0; tail utility medium - 1-1");
}

TEST(TsSymbols, EmptyWithoutTheGrammarGroup) {
  EXPECT_TRUE(extract_symbols_ts_ast(load_grammars("tsx"), "function f() {}", "f.ts", ".ts").empty());
}

}  // namespace
}  // namespace quorvel::scanweave_ast
