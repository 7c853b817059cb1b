// Path forming, the data-directory search and normalisation, in scratch
// trees with links.
#include "quorvel/revertward/locate.h"

#include <gtest/gtest.h>

#include <functional>
#include <climits>
#include <random>

#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;

TEST(PathForm, FormParentAndJoin) {
  const std::pair<const char*, const char*> forms[] = {
      {"a//b/./c/", "a/b/c"}, {"", "."}, {"./", "."}, {"../a/..", "../a/.."},
      {"//a//b", "//a/b"},    {"///a", "/a"}, {"~/x", "~/x"},
  };
  for (const auto& [in, out] : forms) EXPECT_EQ(form_path(in), out) << in;
  const std::pair<const char*, const char*> parents[] = {
      {"/", "/"}, {"/a", "/"}, {"/a/b", "/a"}, {"a", "."}, {".", "."}, {"..", "."},
      {"a/b", "a"}, {"//a", "//"}, {"//", "//"},
  };
  for (const auto& [in, out] : parents) EXPECT_EQ(parent_path(in), out) << in;
  struct Join {
    const char* base;
    const char* rel;
    const char* out;
  };
  const Join joins[] = {
      {"/p", "src/a", "/p/src/a"}, {"/p", "/abs/a", "/abs/a"}, {".", "a", "a"},
      {"/", "a", "/a"},            {"/p", ".", "/p"},          {"//", "a", "//a"},
  };
  for (const Join& j : joins) EXPECT_EQ(join_path(j.base, j.rel), j.out) << j.base << " + " << j.rel;
}

// Targets through one committed link cost what targets without it do:
// the link is expanded once, and the tree walks on from where it leads,
// with no resolution of its own per target.
TEST(NormalTargets, TargetsThroughALinkShareItsExpansionAndTheListings) {
  TempDir tmp;
  write_file(tmp.path() / "s/a1/x", "");
  write_file(tmp.path() / "t/f", "");
  fs::create_directory_symlink(".", tmp.path() / "L");
  fs::create_directory_symlink("s", tmp.path() / "S");
  InDir in(tmp.path());
  std::vector<std::string> targets;
  for (int i = 0; i < 500; ++i) targets.push_back("L/s/a" + std::to_string(i) + "/x");
  for (int i = 0; i < 500; ++i) targets.push_back("S/a" + std::to_string(i % 3) + "/../a1");
  targets.push_back("L/t/" + std::string(300, 'n') + "/x");  // a name no look-up can find: what it is, unknown
  const NormalTargets normal = normal_targets(targets, nullptr);
  for (std::size_t k = 0; k < normal.size(); ++k) {
    const NormalPath t = normal.at(k);
    ASSERT_TRUE(t.resolved);
    paths::Entry entry = paths::Entry::Unknown;
    ASSERT_EQ(t.path, paths::resolve(t.path, &entry).native());
    ASSERT_EQ(t.entry, entry) << t.path;
  }
  EXPECT_TRUE(normal.directory(1) == false && normal.directory(500));
  EXPECT_EQ(normal.known->expansions(), 2u);
  EXPECT_EQ(normal.known->walks_refused(), 0u);
}

// A path costs what it adds to the one before: the working directory and
// a link's expansion are held once for a run of targets, not once a
// target (whole paths would hold over 400 bytes each here), and reading the
// paths back in order gives each whole (shorter, longer and equal
// neighbours alike).
TEST(NormalTargets, EachPathHoldsWhatItAddsToTheOneBefore) {
  TempDir tmp;
  const fs::path deep = tmp.path() / std::string(200, 'd') / std::string(200, 'e');
  fs::create_directories(deep);
  fs::create_directory_symlink(deep, tmp.path() / "L");
  InDir in(tmp.path());
  std::vector<std::string> targets;
  std::size_t raw = 0;
  for (int i = 0; i < 2000; ++i) {
    targets.push_back((i < 1000 ? "L/" : "") + std::string(1 + i % 7, 'n') + "/x" + std::to_string(i));
    raw += targets.back().size();
  }
  targets.push_back("L");
  targets.push_back("L/n");
  const NormalTargets normal = normal_targets(targets, nullptr);
  ASSERT_EQ(normal.size(), targets.size());
  for (NormalTargets::Cursor c(normal); c.next();) {
    ASSERT_EQ(c.path(), normalize(targets[c.index()], nullptr).path) << targets[c.index()];
  }
  EXPECT_EQ(normal.at(2000).path, deep.native());
  // Three bytes a path beside its own text, with room for the two long
  // prefixes; whole paths would hold over 400 bytes a target.
  EXPECT_LE(normal.held_bytes(), raw + 3 * targets.size() + 2 * deep.native().size() + tmp.path().native().size());
  EXPECT_EQ(normal.coded(), targets.size());

  // Past a budget the paths are normalised again as they are read: the
  // same paths, and no more held than the texts.
  const NormalTargets again = normal_targets(targets, nullptr, 4096);
  EXPECT_GT(again.coded(), 0u);
  EXPECT_LT(again.coded(), 1000u);
  EXPECT_LE(again.held_bytes(), 4096 + raw + 9 * targets.size());  // with the size of each path
  for (NormalTargets::Cursor c(again); c.next();) {
    ASSERT_EQ(c.path(), normalize(targets[c.index()], nullptr).path) << targets[c.index()];
    ASSERT_EQ(again.directory(c.index()), normal.directory(c.index()));
  }
}

class FindDataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(t() / "p/.ferrule/chat_action_graph.json", "{}");
    write_file(t() / "p/src/a.py", "");
    write_file(t() / "q/.ferrule/chat_action_graph.json", "{}");
    write_file(t() / "q/f", "");
    fs::create_directories(t() / "bare/deep");
    fs::create_directories(t() / "dirlog/.ferrule/chat_action_graph.json");  // a directory counts
    fs::create_symlink(t() / "p/src/a.py", t() / "q/link");
    fs::create_symlink("loop", t() / "loop");
  }
  const fs::path& t() const { return tmp_.path(); }
  std::optional<std::string> find(const std::vector<std::string>& targets, const char* env = nullptr) {
    return find_data_dir(targets, env, nullptr);
  }
  TempDir tmp_;
};

TEST_F(FindDataDir, EnvironmentValueIsUsedAsItStands) {
  EXPECT_EQ(find({"/x/y"}, "/nowhere/without/log"), "/nowhere/without/log");
  EXPECT_EQ(find({}, "~/d"), "~/d");            // not expanded
  EXPECT_EQ(find({}, "data//dir/"), "data/dir");  // formed
  EXPECT_EQ(find({}, "  "), "  ");               // blanks are not empty
  EXPECT_EQ(find({(t() / "p/src/a.py").string()}, ""), (t() / "p/.ferrule").string());  // empty: search
  // With the variable set, targets are not even resolved.
  EXPECT_EQ(find({"~no_such_user_qv/x"}, "/d"), "/d");
}

TEST_F(FindDataDir, SearchesEachTargetAndItsAncestorsThenTheWorkingDirectory) {
  InDir in(t() / "bare/deep");
  const std::string p = (t() / "p/.ferrule").string(), q = (t() / "q/.ferrule").string();
  struct Case {
    std::vector<std::string> targets;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {{(t() / "p/src/a.py").string()}, p},
      {{(t() / "p/not/yet/made.py").string()}, p},  // through existing ancestors
      {{(t() / "q/f").string(), (t() / "p/src/a.py").string()}, q},  // the first target's project
      {{(t() / "q/link").string()}, p},             // from where the link points
      {{"../../p/src/a.py"}, p},                    // relative to the working directory
      {{(t() / "dirlog/x").string()}, (t() / "dirlog/.ferrule").string()},
      {{(t() / "bare/x").string()}, std::nullopt},
      // Repeated targets and shared ancestors: each directory is tried once,
      // and a later target's own ancestors are still tried.
      {{(t() / "bare/x").string(), (t() / "bare/x").string(), (t() / "bare/deep/y").string(),
        (t() / "q/f").string()},
       q},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find(c.targets), c.found) << (c.targets.empty() ? "(none)" : c.targets.front());
  }
  InDir project(t() / "p/src");
  EXPECT_EQ(find({}), p);  // no targets: the working directory's project
  EXPECT_EQ(find({(t() / "bare/x").string()}), p);
}

TEST_F(FindDataDir, TargetsThatCannotBeResolvedAreErrors) {
  EXPECT_THROW(find({"~no_such_user_qv/x"}), std::runtime_error);
  EXPECT_THROW(find({(t() / "loop/x").string()}), fs::filesystem_error);
  EXPECT_THROW(find({std::string("a\0b", 3)}), std::invalid_argument);
  // Every target is resolved before the search, so a failing one fails it
  // even after targets that would find the log.
  const std::string a = (t() / "p/src/a.py").string();
  EXPECT_THROW(find({a, a, "~no_such_user_qv/x"}), std::runtime_error);
}

// An existence test that fails other than by absence is an error, also
// for a target that resolves: a name longer than the file system allows,
// whose own look-up fails. The search starts at its parent only for a
// target known to be absent or no directory.
TEST_F(FindDataDir, AnExistenceTestThatFailsOtherThanByAbsenceIsAnError) {
  const std::string too_long(300, 'a');
  const std::string p = (t() / "p/.ferrule").string();
  EXPECT_THROW(find({(t() / "p/src" / too_long).string()}), fs::filesystem_error);
  EXPECT_THROW(find({(t() / "p/src" / too_long / "x").string()}), fs::filesystem_error);
  EXPECT_THROW(find({(t() / "bare/x").string(), (t() / "p" / too_long).string()}), fs::filesystem_error);
  // The look-up fails at the absent directory first: absence.
  EXPECT_EQ(find({(t() / "p/missing" / too_long).string()}), p);
  // Found before the long name is reached.
  EXPECT_EQ(find({(t() / "p/src/a.py").string(), (t() / "p/src" / too_long).string()}), p);
}

// The search as written: each target's path, then each of its ancestors,
// each candidate tested with a system call; then the working directory.
std::optional<std::string> reference_find(const std::vector<std::string>& targets) {
  std::vector<std::string> dirs;
  for (const std::string& raw : targets) {
    const NormalPath t = normalize(raw, nullptr);
    if (t.error) std::rethrow_exception(t.error);
    dirs.push_back(t.path);
  }
  dirs.push_back(fs::current_path().native());
  for (std::string dir : dirs) {
    for (;;) {
      if (paths::exists_or_throw(join_path(dir, ".ferrule") + "/chat_action_graph.json")) return join_path(dir, ".ferrule");
      const std::string up = parent_path(dir);
      if (up == dir) break;
      dir = up;
    }
  }
  return std::nullopt;
}

std::string found_text(const std::function<std::optional<std::string>()>& find) {
  try {
    return find().value_or("none");
  } catch (const std::exception&) {
    return "error";
  }
}

// Candidates below a name that a target's walk found absent or no
// directory are absent, with no test of their own; each directory is
// tested once. The answers stay the search's as written, for random
// targets below absent names, files, links, names too long and loops.
TEST_F(FindDataDir, TestsEachDirectoryOnceAndNothingBelowAnAbsentName) {
  InDir in(t() / "bare/deep");
  std::vector<std::string> targets;
  for (int i = 0; i < 100; ++i) {
    std::string target = (t() / "bare" / ("n" + std::to_string(i))).string();
    for (int j = 0; j < 30; ++j) target += "/a";
    targets.push_back(target + "/x");
  }
  targets.push_back((t() / "p/src/a.py/b/c").string());  // below a file
  std::size_t tests = 0;
  EXPECT_EQ(find_data_dir(normal_targets(targets, nullptr), nullptr, &tests), (t() / "p/.ferrule").string());
  std::size_t depth = 0;
  for (const auto& part : t()) depth += part != "/";
  // The scratch tree's ancestors, bare, src and p: 3,100 before.
  EXPECT_LE(tests, depth + 4);

  fs::create_directories(t() / "p/closed");
  write_file(t() / "p/closed/.ferrule/chat_action_graph.json", "{}");
  fs::create_symlink(t() / "p/closed", t() / "bare/cl");
  std::vector<std::string> pool = {
      (t() / "bare/x/y").string(), (t() / "p/src/a.py/z").string(), (t() / "q/link/w").string(),
      (t() / "p/src").string(), (t() / "bare/cl/k/l").string(), (t() / "bare" / std::string(300, 'a')).string(),
      (t() / "bare/m" / std::string(300, 'a')).string(), (t() / "loop/../bare/x").string(), "../..", "z/y",
      (t() / "bare/deep").string() + "/" + std::string(4000, 'b')};
  // Targets below an absent name whose deepest candidate is exactly as
  // long as the system refuses, and one byte shorter.
  for (const std::size_t candidate : {std::size_t{PATH_MAX}, std::size_t{PATH_MAX} - 1}) {
    std::string target = (t() / "bare/deep").string();
    while (target.size() + 200 < candidate - 32) target += "/" + std::string(199, 'b');
    target += "/" + std::string(candidate - 32 - target.size() - 1, 'c');
    pool.push_back(target);
  }
  std::mt19937 rng(5);
  for (int n = 0; n < 300; ++n) {
    std::vector<std::string> some(rng() % 4);
    for (std::string& s : some) s = pool[rng() % pool.size()];
    ASSERT_EQ(found_text([&] { return find(some); }), found_text([&] { return reference_find(some); })) << n;
  }
}

TEST(Normalize, ResolvesOrFallsBackToTheFormedText) {
  TempDir tmp;
  fs::create_directories(tmp / "real/sub");
  fs::create_directory_symlink(tmp / "real/sub", tmp / "link");
  fs::create_symlink("loop", tmp / "loop");
  InDir in(tmp.path());
  const std::string home = (tmp / "real").string();
  const NormalPath missing = normalize("no/such//dir/f.py", home.c_str());
  EXPECT_EQ(missing.path, (tmp / "no/such/dir/f.py").string());
  EXPECT_TRUE(missing.resolved);
  // ".." applies to the link's target.
  EXPECT_EQ(normalize("link/../x", home.c_str()).path, (tmp / "real/x").string());
  EXPECT_EQ(normalize("./link/x", home.c_str()).path, (tmp / "real/sub/x").string());
  EXPECT_EQ(normalize("~/x", home.c_str()).path, (tmp / "real/x").string());
  const NormalPath unknown = normalize("~no_such_user_qv//x/", home.c_str());
  EXPECT_EQ(unknown.path, "~no_such_user_qv/x");
  EXPECT_FALSE(unknown.resolved);
  EXPECT_EQ(normalize("loop/a", home.c_str()).path, "loop/a");
  EXPECT_FALSE(normalize("loop/a", home.c_str()).resolved);
}

}  // namespace
}  // namespace quorvel::revertward
