// The auditor's text patterns, ignoring letter case under Unicode case
// folding, with Unicode \s, \w and \b.
#pragma once

#include "quorvel/common/regex.h"

namespace quorvel::audit {

// Each pattern is a constant object, compiled once while the program starts
// (before main): the regex layer keeps no state that needs setting up first
// (its contexts are made on first use, its match state is per thread), and
// a compiled pattern is only read afterwards, by any number of threads.
// Code that itself runs before main must not use them: the order in which
// files set up their constants is not fixed.
extern const regex::Regex TEST_PAT;     // test files, by file id
extern const regex::Regex DB_RE;        // database calls in source text
extern const regex::Regex ROUTE_RE;     // route/controller/handler/view/api files, by id
extern const regex::Regex TODO_RE;      // work markers in one source line
extern const regex::Regex EXTERNAL_RE;  // network and RPC calls in a symbol body
extern const regex::Regex ERR_RE;       // error-handling keywords in a symbol body

// The marker words alone, to skip files without any before splitting lines.
extern const regex::Regex kTodoWordRe;

}  // namespace quorvel::audit
