// The grammar set: which of the compiled-in grammars a run uses, decided
// from the SCANWEAVE_AST_WITHOUT value the program read at start-up and the
// runtime's ABI range.
#include <tree_sitter/api.h>

#include <string>

#include "quorvel/common/text.h"
#include "quorvel/scanweave_ast/extract/extract.h"

extern "C" {
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_go(void);
}

namespace quorvel::scanweave_ast {
namespace {

struct Switches {
  bool typescript = false, tsx = false, javascript = false, python = false, go = false,
       regex = false;
};

Switches parse_without(std::string_view without) {
  Switches s;
  for (std::string_view name : text::split(without, ",")) {
    name = text::strip(name);
    if (name == "typescript") s.typescript = true;
    else if (name == "tsx") s.tsx = true;
    else if (name == "javascript") s.javascript = true;
    else if (name == "python") s.python = true;
    else if (name == "go") s.go = true;
    else if (name == "regex") s.regex = true;
    // anything else: ignored
  }
  return s;
}

std::string switched_off(std::string_view title) {
  return "the " + std::string(title) + " grammar is switched off by " + kWithoutEnv;
}

// A grammar outside the runtime's ABI range is refused, as
// ts_parser_set_language would refuse it; empty when accepted.
std::string refusal(const TSLanguage* lang, std::string_view title) {
  const std::uint32_t v = ts_language_version(lang);
  if (v >= TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION && v <= TREE_SITTER_LANGUAGE_VERSION)
    return {};
  return "the tree-sitter runtime refuses the " + std::string(title) + " grammar (language version " +
         std::to_string(v) + ", accepted " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) +
         " to " + std::to_string(TREE_SITTER_LANGUAGE_VERSION) + ")";
}

// The four-grammar group, step by step; the first failure ends it.
void load_group(const Switches& off, Grammars& g) {
  // Packages first (TypeScript with TSX, JavaScript, Python), then the
  // handles; the runtime is linked in and always present.
  if (off.typescript) { g.failure = switched_off("TypeScript"); return; }
  if (off.javascript) { g.failure = switched_off("JavaScript"); return; }
  if (off.python) { g.failure = switched_off("Python"); return; }
  struct Step {
    const TSLanguage* (*entry)();
    bool off;
    std::string_view title;
    const TSLanguage* Grammars::*slot;
  };
  const Step steps[] = {
      {tree_sitter_typescript, false, "TypeScript", &Grammars::typescript},
      {tree_sitter_tsx, off.tsx, "TSX", &Grammars::tsx},
      {tree_sitter_javascript, false, "JavaScript", &Grammars::javascript},
      {tree_sitter_python, false, "Python", &Grammars::python},
  };
  Grammars built;
  for (const Step& s : steps) {
    if (s.off) { g.failure = switched_off(s.title); return; }
    const TSLanguage* lang = s.entry();
    if (std::string why = refusal(lang, s.title); !why.empty()) { g.failure = std::move(why); return; }
    built.*s.slot = lang;
  }
  // Handles are published only when the whole group loaded.
  g.typescript = built.typescript;
  g.tsx = built.tsx;
  g.javascript = built.javascript;
  g.python = built.python;
  g.ast_available = true;
}

}  // namespace

Grammars load_grammars(std::string_view without) {
  const Switches off = parse_without(without);
  Grammars g;
  g.regex_available = !off.regex;
  load_group(off, g);
  if (!off.go) {
    const TSLanguage* go = tree_sitter_go();
    if (refusal(go, "Go").empty()) g.go = go;
  }
  return g;
}

std::string startup_warning(const Grammars& g) {
  if (g.ast_available) return {};
  return "[warn] tree-sitter not available, falling back to regex: " + g.failure;
}

const TSLanguage* ts_family_language(const Grammars& g, std::string_view ext) {
  if (!g.ast_available) return nullptr;
  if (ext == ".tsx") return g.tsx;
  if (ext == ".js" || ext == ".jsx") return g.javascript;
  return g.typescript;
}

}  // namespace quorvel::scanweave_ast
