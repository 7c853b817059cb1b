#include <gtest/gtest.h>

#include "quorvel/scanweave_ast/extract/extract.h"
#include "quorvel/scanweave_ast/extract/extract_testing_internal.h"

namespace quorvel::scanweave_ast {
namespace {

using testing::all_grammars;
using testing::show;

std::string py(std::string_view src) {
  return show(extract_symbols_py_ast(all_grammars(), src, "app.py"));
}

TEST(PySymbols, Cases) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"x = 1\nf = lambda: 2\nimport os\n", ""},
      // A route decorator directly above: the record spans decorator to body.
      {"@app.get('/')\ndef index():\n    return 1\n", "index api_route high exported 0-2"},
      // Case-insensitive, and the parenthesis may follow a line break. (The
      // broken decorator leaves the def on its own, 3 rows from the match.)
      {"@Router.POST\n(\n'/x')\ndef create(): pass\n", "create api_route high exported 3-3"},
      {"@APP.Put  ('/x')\ndef update(): pass\n", "update api_route high exported 0-1"},
      // The window is measured from the first decorator: 4 rows is too far.
      {"@login\n@a\n@b\n@c\n@app.get('/')\ndef far(): pass\n", "far use_case high exported 0-5"},
      {"@login\n@a\n@b\n@app.get('/')\ndef near(): pass\n", "near api_route high exported 0-4"},
      // Not route decorators.
      {"@bp.get('/')\ndef a(): pass\n@app.route('/')\ndef b(): pass\n", "a use_case high exported 0-1; b use_case high exported 2-3"},
      {"@app.getter('/')\ndef c(): pass\n", "c use_case high exported 0-1"},
      // Any function within 3 rows of a route decorator, even one it does not decorate,
      // and text in a string that looks like one.
      {"def before(): pass\n\n\n@app.get('/')\ndef r(): pass\n", "before api_route high exported 0-0; r api_route high exported 3-4"},
      {"s = '@app.delete('\ndef sneaky(): pass\n", "sneaky api_route high exported 1-1"},
      // A decorated class starts at its class line; a decorated function at its decorator.
      {"@dataclass\nclass User:\n    name: str\n", "User model high exported 1-2"},
      // Names: "_" and "test_" prefixes are refused, similar names are not.
      {"def _p(): pass\nclass _C: pass\ndef __init__(): pass\ndef test_x(): pass\n"
       "def Test_y(): pass\ndef tests_z(): pass\ndef test(): pass\n",
       "Test_y use_case high exported 4-4; tests_z use_case high exported 5-5; test use_case high exported 6-6"},
      // Pre-order, nested and async; first name wins across classes.
      {"class A:\n    def m(self):\n        async def inner(): pass\ndef f(): pass\n"
       "class B:\n    def m(self): pass\n",
       "A model high exported 0-2; m use_case high exported 1-2; inner use_case high exported 2-2; "
       "f use_case high exported 3-3; B model high exported 4-5"},
      {"class Thing: pass\ndef Thing(): pass\n", "Thing model high exported 0-0"},
      // A refused name does not block a later definition of the same name.
      {"if x:\n    def ok(): pass\nelse:\n    def ok(): pass\n", "ok use_case high exported 1-1"},
      // Syntax errors: definitions around them are still found.
      {"def good():\n    pass\n)))\nclass After:\n    pass\n", "good use_case high exported 0-1; After model high exported 3-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(py(c.src), c.want);
  }
}

TEST(PySymbols, EmptyWithoutTheGrammarGroup) {
  EXPECT_TRUE(extract_symbols_py_ast(load_grammars("typescript"), "def f(): pass\n", "a.py").empty());
}

}  // namespace
}  // namespace quorvel::scanweave_ast
