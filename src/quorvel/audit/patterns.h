// The auditor's text patterns, each compiled once per process, ignoring
// letter case under Unicode case folding, with Unicode \s, \w and \b.
#pragma once

#include "quorvel/common/regex.h"

namespace quorvel::audit {

const regex::Regex& TEST_PAT();     // test files, by file id
const regex::Regex& DB_RE();        // database calls in source text
const regex::Regex& ROUTE_RE();     // route/controller/handler/view/api files, by id
const regex::Regex& TODO_RE();      // work markers in one source line
const regex::Regex& EXTERNAL_RE();  // network and RPC calls in a symbol body
const regex::Regex& ERR_RE();       // error-handling keywords in a symbol body

// The marker words alone, to skip files without any before splitting lines.
const regex::Regex& TODO_WORD_RE();

}  // namespace quorvel::audit
