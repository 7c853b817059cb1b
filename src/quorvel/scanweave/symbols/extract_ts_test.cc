// TypeScript/JavaScript extractor: pass order, the route skip, visibility by
// the participation of `export`, classification and brace-counted line ends.
#include <gtest/gtest.h>

#include "quorvel/common/md5.h"
#include "quorvel/scanweave/symbols/extractors.h"
#include "quorvel/scanweave/symbols/symbol_rows_for_test.h"

namespace quorvel::scanweave {
namespace {

using testing::Case;
using testing::Row;
using testing::show;

// The rows fix classify_ts's outcomes as used here. Exported Button is a medium use_case and
// exported load a high one. Unexported names are medium utility, except useAuth and useÄrger,
// which are high hooks. The Unicode case of the fourth character decides, so useärger stays a
// utility.
TEST(ExtractSymbolsTs, CasesTable) {
  const std::vector<Case> cases = {
      {"exported route with body", "export async function GET(req) {\n  return 1;\n}\n",
       {{"GET", "api_route", 0, 2, true, "high"}}},
      {"route with type parameters", "export function GET<T>(x) {}\n",
       {{"GET", "api_route", 0, 0, true, "high"}}},
      {"route names outside pass 1 are dropped",
       "function GET() {}\nexport default function POST() {}\n", {}},
      {"a route name dropped by pass 2 stays free for pass 3",
       "export default function PUT() {}\nexport const PUT = async (req) => {\n}\n",
       {{"PUT", "api_route", 1, 2, true, "high"}}},
      {"classification of function declarations",
       "export function Button(props) {}\n"
       "export function load() {}\n"
       "function format() {}\n"
       "function useAuth() {}\n"
       "function user() {}\n"
       "function use() {}\n"
       "export default function dflt() {}\n"
       "default function alone() {}\n",
       {{"Button", "use_case", 0, 0, true, "medium"},
        {"load", "use_case", 1, 1, true, "high"},
        {"format", "utility", 2, 2, false, "medium"},
        {"useAuth", "hook", 3, 3, false, "high"},
        {"user", "utility", 4, 4, false, "medium"},
        {"use", "utility", 5, 5, false, "medium"},
        {"dflt", "use_case", 6, 6, true, "high"},
        {"alone", "utility", 7, 7, false, "medium"}}},
      {"hook test uses the Unicode upper case of the fourth character",
       "function useÄrger() {}\nfunction useärger() {}\n",
       {{"useÄrger", "hook", 0, 0, false, "high"},
        {"useärger", "utility", 1, 1, false, "medium"}}},
      {"exported function values; braceless lines run to the fallback",
       "export const useThing = () => 1\nexport const Foo = (p) => p\nexport const bar = x => x\n",
       {{"useThing", "hook", 0, 2, true, "high"},
        {"Foo", "use_case", 1, 2, true, "medium"},
        {"bar", "use_case", 2, 2, true, "high"}}},
      {"annotated arrow functions and typed constants are not found",
       "export const f = (a: number): string => a\nexport const c: FC = () => 1\n", {}},
      {"interfaces with extends are not found, type aliases are",
       "interface Props extends Base {\n}\ntype Alias = string;\n",
       {{"Alias", "model", 2, 2, false, "high"}}},
      {"classes: default is accepted, abstract is not",
       "export default class B {}\nexport abstract class A {}\nabstract class A2 {}\n",
       {{"B", "model", 0, 0, true, "high"}}},
      {"schema constants count as exported without export",
       "const userSchema = z.object({\n  id: z.string(),\n});\n",
       {{"userSchema", "model", 0, 2, true, "high"}}},
      {"indented, generator and anonymous declarations are not found",
       "  function inner() {}\nclass C {\n  method() {}\n}\nfunction* gen() {}\n"
       "export default function () {}\n",
       {{"C", "model", 1, 3, false, "high"}}},
      {"first declaration of a name wins across and within passes",
       "function over(a: string): void;\nfunction over(a: any) {\n  return a;\n}\n"
       "interface Shape {}\nclass Shape {}\n",
       {{"over", "utility", 0, 3, false, "medium"}, {"Shape", "model", 4, 4, false, "high"}}},
      {"a braceless declaration ends where the next block closes; pass order decides order",
       "type Id = string;\nfunction f() {\n  return 1;\n}\n",
       {{"f", "utility", 1, 3, false, "medium"}, {"Id", "model", 0, 3, false, "high"}}},
      {"a byte-order mark hides the first declaration",
       "\xEF\xBB\xBF" "export function first() {}\nexport function second() {}\n",
       {{"second", "use_case", 1, 1, true, "high"}}},
      {"lone CR ends no line for the patterns", "function a() {}\rfunction b() {}\r",
       {{"a", "utility", 0, 0, false, "medium"}}},
      {"CRLF behaves like LF", "function a() {}\r\nfunction b() {\r\n}\r\n",
       {{"a", "utility", 0, 0, false, "medium"}, {"b", "utility", 1, 2, false, "medium"}}},
      {"a form feed before a declaration on its line hides it", "\ffunction c() {}\n", {}},
      {"a form-feed line shifts the line list against the newline count",
       "a();\n\f\nfunction f() {\n}\n", {{"f", "utility", 2, 4, false, "medium"}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The path becomes the prefix of every record id, as the next test checks.
    EXPECT_EQ(show(extract_symbols_ts(c.source, "src/a.ts")), show(c.rows));
  }
}

TEST(ExtractSymbolsTs, RecordCarriesIdHashAndKeywords) {
  const auto recs =
      extract_symbols_ts("export async function getUserById(id) {\r\n  return id;\r\n}\r\n", "src/api.ts");
  // ASSERT ends the test on a wrong count, so recs[0] is never read from an empty vector.
  ASSERT_EQ(recs.size(), 1u);
  // The id is the file path, then "::", then the name.
  EXPECT_EQ(recs[0].id, "src/api.ts::getUserById");
  // The body hash joins the lines with "\n" whatever the file's line ends.
  EXPECT_EQ(recs[0].body_hash,
            md5::short_hex("export async function getUserById(id) {\n  return id;\n}"));
  // Keywords hold the lowered whole name, then "get" and "user" from its camel-case parts; "By"
  // and "Id" add none.
  EXPECT_EQ(recs[0].keywords, (std::vector<std::string>{"getuserbyid", "get", "user"}));
}

TEST(ExtractSymbolsTs, FixtureFile) {
  const std::vector<Row> want = {
      {"GET", "api_route", 14, 17, true, "high"},      // pass 1
      {"useUsers", "hook", 23, 25, true, "high"},      // pass 2
      {"listUsers", "utility", 27, 29, false, "medium"},
      {"Card", "use_case", 42, 44, true, "medium"},
      {"POST", "api_route", 19, 21, true, "high"},     // pass 3
      {"formatName", "use_case", 38, 40, true, "high"},
      {"User", "model", 7, 10, true, "high"},          // pass 4
      {"Id", "model", 12, 17, false, "high"},          // runs on to GET's closing brace
      {"UserStore", "model", 31, 36, true, "high"},    // pass 5
      {"userSchema", "model", 2, 5, true, "high"},     // pass 6
  };
  EXPECT_EQ(show(extract_symbols_ts(testing::read_fixture("ts/sample.ts"), "sample.ts")),
            show(want));
}

}  // namespace
}  // namespace quorvel::scanweave
