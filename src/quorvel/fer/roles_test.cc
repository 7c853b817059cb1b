// Node roles by path shape and the intent-role weights.
#include "quorvel/fer/roles.h"

#include <gtest/gtest.h>

namespace quorvel::fer {
namespace {

// The cases go through node_role, which lower-cases the path. So "src/Components/UI/Card.tsx"
// reaches "shared_ui", while the ".MD" extension stays as passed and gives "code".
// "app/utils/date.test.js" is "logic" because ".js" is not a test suffix, and an empty path falls
// through to "code".
TEST(NodeRole, FirstMatchingPathShapeDecides) {
  struct Case {
    const char* path;
    const char* ext;
    const char* role;
  };
  const Case cases[] = {
      {"src/pages/api/orders.ts", ".ts", "ui_surface"},  // pages before api
      {"web/components/ui/Button.test.tsx", ".tsx", "test"},
      {"docs/tests/guide.md", ".md", "docs"},  // the extension comes first
      {"README.MD", ".MD", "code"},            // ext compared as passed
      {"src/Components/UI/Card.tsx", ".tsx", "shared_ui"},
      {"app/utils/date.test.js", ".js", "logic"},
      {"app/utils/date.test.ts", ".ts", "test"},
      {"backend/tests/test_api.py", ".py", "test"},
      {"tests/test_api.py", ".py", "code"},  // markers need a directory above
      {"src/cart.test.ts::renderCart", ".ts", "code"},
      {"lib/api.py", ".py", "code"},
      {"src/api/routes.py", ".py", "logic"},
      {"app/components/features/Cart.tsx", ".tsx", "ui_surface"},
      {"app/screens/Home.tsx", ".tsx", "ui_surface"},
      {"app/store/cart.ts", ".ts", "logic"},
      {"", "", "code"},
  };
  // The path is streamed into the failure message so that a failing row of the table can be
  // identified.
  for (const Case& c : cases) EXPECT_EQ(node_role(c.path, c.ext), c.role) << c.path;
}

// Intent and role are matched exactly. "Edit" and the empty intent fall back to the general row
// (code 1, ui_surface 2), while "Code" and the empty role match no column and weigh 0.
TEST(IntentRoleWeight, TableWithGeneralRowAndUnknownRoles) {
  struct Case {
    const char* intent;
    const char* role;
    int weight;
  };
  const Case cases[] = {
      {"test", "test", 5},       {"explain", "docs", 2},  {"general", "docs", -1},
      {"debug", "shared_ui", 0}, {"feature", "logic", 4}, {"refactor", "code", 3},
      {"edit", "ui_surface", 3}, {"Edit", "code", 1},     // unknown intent: general row
      {"edit", "Code", 0},       {"edit", "", 0},         {"", "ui_surface", 2},
  };
  // Intent and role are both printed so that a failure points to one cell of the table.
  for (const Case& c : cases) {
    EXPECT_EQ(intent_role_weight(c.intent, c.role), c.weight) << c.intent << "/" << c.role;
  }
}

}  // namespace
}  // namespace quorvel::fer
