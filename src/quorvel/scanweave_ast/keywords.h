// The syntax-tree builder's file keywords and file summary. They are this
// builder's own variants: fewer rules than the regex builder's (no
// decorator routes, doc words or HTTP calls), Go functions whatever their
// case plus struct and interface types, and names only for Python and the
// TypeScript family in summaries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::scanweave_ast {

// At most 80 distinct lower-case tokens of at least 3 code points, in
// first-seen order: route registrations in every file, then exported names
// (".ts", ".tsx", ".js", ".jsx"), first-column def/class names (".py") or
// first-column func and struct/interface type names (".go"). `ext` is
// compared exactly. Takes valid UTF-8; never fails.
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext);

// One or two sentences of at most 250 code points: the lead (opening
// docstring or block comment, else the first of five lines with ten or more
// code points once comment markers are gone) or "Handles" and words of
// `path` (the file id), then up to five top-level names (".py" and the
// TypeScript family only). May be empty. Takes valid UTF-8; never fails.
// The first-column Go function and method names the keyword rule takes,
// in text order; linear in the text however its receivers are crafted.
std::vector<std::string_view> go_func_names(std::string_view content);

std::string make_summary(std::string_view content, std::string_view path, std::string_view ext);

}  // namespace quorvel::scanweave_ast
