// Pattern table of the auditor. Quoted exactly; the order of alternatives
// matters (leftmost-first matching decides which text a match covers).
#include "quorvel/audit/patterns.h"

namespace quorvel::audit {

const regex::Regex TEST_PAT(R"((?:\.test\.|\.spec\.|_test\.|test_|spec_|__tests__/|/tests?/))",
                            regex::IGNORECASE);

const regex::Regex DB_RE(
    R"((?:db\.|prisma\.|mongoose\.|sqlalchemy\.|session\.query|\.query\s*\(|\.execute\s*\(|)"
    R"(\.find(?:One|All|Many)?\s*\(|\.save\s*\(|\.create\s*\(|cursor\.execute))",
    regex::IGNORECASE);

const regex::Regex ROUTE_RE(R"((?:routes?|controllers?|handlers?|views?|api))", regex::IGNORECASE);

const regex::Regex TODO_RE(R"((?:TODO|FIXME|HACK|XXX)\s*(?:\([^)]*\))?[:：]?\s*(.{3,}))", regex::IGNORECASE);

const regex::Regex kTodoWordRe(R"((?:TODO|FIXME|HACK|XXX))", regex::IGNORECASE);

const regex::Regex EXTERNAL_RE(
    R"((?:fetch\s*\(|axios\.[a-z]+\s*\(|http(?:s)?\.request\s*\(|requests\.[a-z]+\s*\(|)"
    R"(urllib\.request\.|grpc\.|\.rpc\s*\())",
    regex::IGNORECASE);

const regex::Regex ERR_RE(R"(\btry\b|\bcatch\b|\bexcept\b|\brescue\b)", regex::IGNORECASE);

}  // namespace quorvel::audit
