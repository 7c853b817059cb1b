// The `packwright` command line. There is deliberately no option parsing:
// the first argument is always the query, even when it looks like an option.
#include "quorvel/packwright/cli.h"

#include <cstdio>
#include <string>

#include "quorvel/common/paths.h"
#include "quorvel/common/process.h"
#include "quorvel/fer/root_notice.h"
#include "quorvel/packwright/packwright.h"

namespace quorvel::packwright {

int run(const std::vector<std::string>& args, const fer::Context& ctx) {
  if (args.empty()) {
    std::fputs("Usage: packwright \"your query\" [project_root]\n", stderr);
    return 1;
  }
  const std::filesystem::path root = paths::resolve(args.size() > 1 ? args[1] : ".");
  std::string stored_root;
  const std::string out = pack_for_query(ctx, args[0], root, kDefaultTokenBudget, &stored_root) + "\n";
  // The files come from the one stored graph whatever the root: when that
  // graph is of another project, the pack is printed all the same and one
  // line on standard error says so.
  if (const auto line =
          fer::other_project_notice(stored_root, root, ctx.locations().base_dir / "fer")) {
    const std::string note = "packwright: note: " + *line + "\n";
    std::fwrite(note.data(), 1, note.size(), stderr);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  process::flush_stdout();
  return 0;
}

}  // namespace quorvel::packwright
