// The rules of the regex import pass one by one, for the tests that hold
// each against its pattern and the benchmark that times each on hostile
// text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "quorvel/scanweave_ast/extract/extract.h"

namespace quorvel::scanweave_ast {

inline constexpr std::size_t kImportRuleCount = 5;

// Appends the edges of rule `rule` (0-based, in pass order) for `text`,
// which must be valid UTF-8, to `out`.
void append_import_rule(std::size_t rule, std::string_view file_id, std::string_view text,
                        std::vector<Edge>& out);

}  // namespace quorvel::scanweave_ast
