// Pattern table of the auditor. Quoted exactly; the order of alternatives
// matters (leftmost-first matching decides which text a match covers).
#include "quorvel/audit/patterns.h"

namespace quorvel::audit {


const regex::Regex& TEST_PAT() {
  static const regex::Regex re(R"((?:\.test\.|\.spec\.|_test\.|test_|spec_|__tests__/|/tests?/))",
                               regex::IGNORECASE);
  return re;
}

const regex::Regex& DB_RE() {
  static const regex::Regex re(
      R"((?:db\.|prisma\.|mongoose\.|sqlalchemy\.|session\.query|\.query\s*\(|\.execute\s*\(|)"
      R"(\.find(?:One|All|Many)?\s*\(|\.save\s*\(|\.create\s*\(|cursor\.execute))",
      regex::IGNORECASE);
  return re;
}

const regex::Regex& ROUTE_RE() {
  static const regex::Regex re(R"((?:routes?|controllers?|handlers?|views?|api))", regex::IGNORECASE);
  return re;
}

const regex::Regex& TODO_RE() {
  static const regex::Regex re(R"((?:TODO|FIXME|HACK|XXX)\s*(?:\([^)]*\))?[:：]?\s*(.{3,}))",
                               regex::IGNORECASE);
  return re;
}

const regex::Regex& TODO_WORD_RE() {
  static const regex::Regex re(R"((?:TODO|FIXME|HACK|XXX))", regex::IGNORECASE);
  return re;
}

const regex::Regex& EXTERNAL_RE() {
  static const regex::Regex re(
      R"((?:fetch\s*\(|axios\.[a-z]+\s*\(|http(?:s)?\.request\s*\(|requests\.[a-z]+\s*\(|)"
      R"(urllib\.request\.|grpc\.|\.rpc\s*\())",
      regex::IGNORECASE);
  return re;
}

const regex::Regex& ERR_RE() {
  static const regex::Regex re(R"(\btry\b|\bcatch\b|\bexcept\b|\brescue\b)", regex::IGNORECASE);
  return re;
}

}  // namespace quorvel::audit
