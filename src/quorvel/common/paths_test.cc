// Tests for the path helpers: resolve through links (relative, absolute,
// dangling, looping) in a scratch tree, containment, normalisation,
// relative paths, "~" expansion and PATH lookup.
#include "quorvel/common/paths.h"
#include "support/testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quorvel::paths {
namespace {

// A fresh directory (with links resolved) removed at the end of the test.
using ScratchDir = quorvel::testing::TempDir;

using quorvel::testing::InDir;

void touch(const fs::path& p, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(p) << "x";
  fs::permissions(p, mode);
}

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path& t = scratch_.path();
    fs::create_directories(t / "real/sub");
    touch(t / "real/sub/file");
    fs::create_directory_symlink("real", t / "link");              // relative target
    fs::create_directory_symlink(t / "real/sub", t / "abs");       // absolute target
    fs::create_symlink("nowhere/x", t / "dangling");               // target missing
    fs::create_symlink("../link/sub", t / "real/chain");           // link through a link
    fs::create_symlink("loop2", t / "loop1");
    fs::create_symlink("loop1", t / "loop2");
    fs::create_symlink("self", t / "self");
  }
  ScratchDir scratch_;
};

TEST_F(ResolveTest, FollowsLinksOfTheExistingPrefixAndContinuesLexically) {
  const fs::path& t = scratch_.path();
  struct Case {
    std::string input;  // relative to the scratch dir, made absolute below
    fs::path expected;
  };
  const Case cases[] = {
      {"real/sub/file", t / "real/sub/file"},
      {"link/sub/file", t / "real/sub/file"},
      {"abs", t / "real/sub"},
      {"abs/..", t / "real"},                  // ".." applies to the link's target
      {"link/../real", t / "real"},
      {"real/chain/file", t / "real/sub/file"},  // a link whose target holds a link
      {"dangling", t / "nowhere/x"},
      {"dangling/more/../y", t / "nowhere/x/y"},
      {"missing/./a/../b/", t / "missing/b"},
      {"real//sub/", t / "real/sub"},
      {"real/sub/file/x", t / "real/sub/file/x"},  // below a regular file: lexical
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve(t.string() + "/" + c.input), c.expected) << c.input;
  }
}

TEST_F(ResolveTest, RelativeAndEmptyPathsStartAtTheWorkingDirectory) {
  const fs::path& t = scratch_.path();
  InDir in(t / "real");
  EXPECT_EQ(resolve(""), t / "real");
  EXPECT_EQ(resolve("."), t / "real");
  EXPECT_EQ(resolve("sub/"), t / "real/sub");
  EXPECT_EQ(resolve("../abs/file"), t / "real/sub/file");
  EXPECT_EQ(resolve("../../../../../../../../../.."), fs::path("/"));
}

TEST_F(ResolveTest, RootStaysRoot) {
  EXPECT_EQ(resolve("/"), fs::path("/"));
  EXPECT_EQ(resolve("/.."), fs::path("/"));
  EXPECT_EQ(resolve("//"), fs::path("/"));
}

TEST_F(ResolveTest, LinkLoopThrowsWithEloop) {
  const fs::path& t = scratch_.path();
  for (const char* name : {"loop1", "loop2/x", "self", "real/../self/./y"}) {
    try {
      resolve(t / name);
      ADD_FAILURE() << name << " resolved without error";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), ELOOP) << name;
    }
  }
  // Past a loop the rest is taken lexically; a result clear of the loop is fine.
  EXPECT_EQ(resolve(t / "self/.."), t);
  EXPECT_EQ(resolve(t / "loop1/../real"), t / "real");
}

// A chain of links "l0" -> "l1" -> ... -> "l<n-1>" -> "end" in `dir`.
void make_chain(const fs::path& dir, int n) {
  fs::create_directory(dir / "end");
  for (int i = 0; i < n; ++i) {
    const std::string target = i + 1 < n ? "l" + std::to_string(i + 1) : "end";
    fs::create_symlink(target, dir / ("l" + std::to_string(i)));
  }
}

TEST(ResolveLinkChains, FollowsAnyNumberOfLinksThatDoNotLoop) {
  ScratchDir scratch;
  const fs::path& t = scratch.path();
  // Chains longer than the kernel follows in one lookup, one long enough
  // that following it one call deep per link overflowed the stack.
  for (int n : {40, 41, 20000}) {
    const fs::path dir = t / std::to_string(n);
    fs::create_directory(dir);
    make_chain(dir, n);
    EXPECT_EQ(resolve(dir / "l0/x"), dir / "end/x") << n;
  }
  // One link passed through again and again is not a loop: 41 times
  // through a link to "." and 21 times through the system's root link.
  fs::create_directory_symlink(".", t / "l");
  std::string through_l = t.string();
  for (int i = 0; i < 41; ++i) through_l += "/l";
  EXPECT_EQ(resolve(through_l + "/x"), t / "x");
  if (fs::is_symlink("/proc/self/root")) {
    std::string through_root;
    for (int i = 0; i < 21; ++i) through_root += "/proc/self/root";
    EXPECT_EQ(resolve(through_root + t.string() + "/x"), t / "x");
  }
  // A real loop still fails, at the end of a long chain too.
  fs::create_directory(t / "tail");
  make_chain(t / "tail", 50);
  fs::remove(t / "tail/end");
  fs::create_symlink("l0", t / "tail/end");
  try {
    resolve(t / "tail/l0/x");
    ADD_FAILURE() << "a loop resolved";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code().value(), ELOOP);
  }
}

// What a resolved path names, from stat of the result: absent and files
// alike are no directory, and a link is judged by where it leads.
TEST_F(ResolveTest, TellsWhatTheResultNames) {
  const fs::path& t = scratch_.path();
  fs::create_symlink("file", t / "real/sub/alias");
  fs::create_symlink("../../loop1", t / "real/sub/looping");
  InDir in(t);
  struct Case {
    std::string path;
    Entry entry;
  };
  const Case cases[] = {
      {"link/sub/file", Entry::NotDirectory}, {"link/sub", Entry::Directory},  {"link/sub/alias", Entry::NotDirectory},
      {"abs", Entry::Directory},              {"real/sub", Entry::Directory},  {"link/sub/none", Entry::NotDirectory},
      {"real/sub/file/x", Entry::NotDirectory}, {"real/sub/..", Entry::Directory}, {"dangling", Entry::NotDirectory},
      {"/", Entry::Directory},                {"link/sub/looping/..", Entry::Directory},
      {"real/" + std::string(300, 'n'), Entry::Unknown},  // a name the file system refuses
  };
  for (const Case& c : cases) {
    Entry got = Entry::Unknown;
    resolve(c.path, &got);
    EXPECT_EQ(got, c.entry) << c.path;
  }
  EXPECT_THROW(resolve("link/sub/looping"), fs::filesystem_error);
  EXPECT_THROW(resolve("link/sub/looping/x"), fs::filesystem_error);
}

TEST_F(ResolveTest, NulCharacterIsAnErrorNotAShorterPath) {
  const std::string text = (scratch_.path() / "real").string() + std::string("\0/sub", 5);
  EXPECT_THROW(resolve(text), std::invalid_argument);
}

TEST_F(ResolveTest, ExistsOrThrowTellsAbsenceFromFailure) {
  const fs::path& t = scratch_.path();
  const std::pair<const char*, bool> cases[] = {
      {"real/sub/file", true},
      {"real/sub", true},
      {"link/sub/file", true},       // through a link
      {"missing", false},
      {"real/sub/file/x", false},    // a file on the way
      {"dangling", false},           // a link whose target is missing
      {"loop1", false},              // links that loop
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(exists_or_throw(t / name), expected) << name;
  EXPECT_FALSE(exists_or_throw((t / "real").string() + std::string("\0", 1)));
  // A failure other than absence is not reported as "absent".
  EXPECT_THROW(exists_or_throw(t / std::string(300, 'n')), fs::filesystem_error);
}

TEST(IsWithin, ComparesWholeComponents) {
  struct Case {
    const char* p;
    const char* root;
    bool within;
  };
  const Case cases[] = {
      {"/p/x", "/p", true},
      {"/p", "/p", true},  // equal counts as within
      {"/p2/x", "/p", false},
      {"/p", "/p/x", false},
      {"/pa", "/p", false},
      {"/anything", "/", true},
      {"/", "/", true},
      {"/p/x/", "/p/", true},
      {"/q/p", "/p", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_within(c.p, c.root), c.within) << c.p << " under " << c.root;
  }
}

TEST(OpenedWithin, JudgesTheOpenedFileNotThePathThatWasOpened) {
  ScratchDir t;
  quorvel::testing::write_file(t / "p/in.md", "");
  quorvel::testing::write_file(t / "out/secret.md", "");
  fs::create_symlink(t / "out/secret.md", t / "p/link.md");
  fs::create_directory_symlink(t / "out", t / "p/dir");
  const struct {
    const char* path;  // under the scratch directory
    bool within;
  } cases[] = {
      {"p/in.md", true},     {"p", true},          {"p/link.md", false},
      {"p/dir", false},      {"p/dir/secret.md", false}, {"out/secret.md", false},
  };
  for (const auto& c : cases) {
    const int fd = ::open((t / c.path).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.path;
    EXPECT_EQ(opened_within(fd, t / "p"), c.within) << c.path;
    EXPECT_TRUE(opened_within(fd, ""));  // an empty root checks nothing
    ::close(fd);
  }
}

TEST(LeadsOutside, OnlyADirectoryStrictlyBeneathTheOwnerStaysInside) {
  ScratchDir t;
  fs::create_directories(t / "p/sub");
  fs::create_directories(t / "victim/.ferrule");
  const struct {
    const char* name;    // an entry of p
    const char* target;  // a link target, or nullptr for no entry at all
    bool outside;
  } cases[] = {
      {"sub", nullptr, false},                   // a real directory
      {"missing", nullptr, false},               // nothing yet
      {"in", "sub", false},                      // a link that stays inside
      {"in_missing", "sub/none", false},         // dangling, but inside
      {"out", "../victim/.ferrule", true},       // another project's data
      {"out_missing", "../victim/none", true},   // dangling, outside
      {"self", ".", true},                       // the owner itself
      {"up", "..", true},
      {"loop", "loop", true},                    // links that lead nowhere
  };
  for (const auto& c : cases) {
    if (c.target) fs::create_symlink(c.target, t / "p" / c.name);
    EXPECT_EQ(leads_outside(t / "p" / c.name, t / "p"), c.outside) << c.name;
  }
  EXPECT_TRUE(leads_outside(t / "p", t / "p"));
}

TEST(NormaliseKeepDotdot, DropsDotsAndSeparatorsButKeepsParents) {
  const std::pair<const char*, const char*> cases[] = {
      {"out/../g.json", "out/../g.json"},
      {"./a//b/", "a/b"},
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//a/./b//", "/a/b"},
      {"../x", "../x"},
      {"g.json", "g.json"},
      {"ferrule-dashboard/data/info_graph.json", "ferrule-dashboard/data/info_graph.json"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalise_keep_dotdot(in), out) << in;
}

TEST(NormaliseKeepDotdot, KeepsExactlyTwoLeadingSlashesWhenAsked) {
  const std::pair<const char*, const char*> cases[] = {
      {"//a//b/", "//a/b"},
      {"//", "//"},
      {"///a", "/a"},  // three or more are one
      {"/a", "/a"},
      {"a//b", "a/b"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalise_keep_dotdot(in, DoubleSlash::Keep), out) << in;
  }
}

TEST(Suffix, LastDotOfTheFinalComponent) {
  const std::pair<const char*, const char*> suffixes[] = {
      {"app.test.ts", ".ts"}, {".eslintrc.js", ".js"}, {".bashrc", ""},
      {"Makefile", ""},       {"notes.", ""},          {"a..b", ".b"},
      {"..", ""},             {"", ""},
  };
  for (const auto& [in, out] : suffixes) EXPECT_EQ(name_suffix(in), out) << in;
  const std::pair<const char*, const char*> finals[] = {
      {"src/app.ts", "app.ts"}, {"src/app.ts/", "app.ts"}, {"src/app.ts/.", "app.ts"},
      {"a//b//", "b"},          {"", ""},                  {"/", ""},
      {".", ""},                {"./", ""},                {"a/..", ".."},
  };
  for (const auto& [in, out] : finals) EXPECT_EQ(final_component(in), out) << in;
}

TEST(RelativeLexical, StepsUpWithDotdot) {
  struct Case {
    const char* p;
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"/a/b/c", "/a", "b/c"},
      {"/a", "/a", "."},
      {"/x/y", "/a/b", "../../x/y"},
      {"/a2/f", "/a", "../a2/f"},
      {"/a", "/a/b", ".."},
      {"/f", "/", "f"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_lexical(c.p, c.base), c.expected);
}

TEST(ExecutableDir, IsTheDirectoryOfTheRunningProgram) {
  EXPECT_EQ(executable_dir(), fs::canonical("/proc/self/exe").parent_path());
}

TEST(ExpandUser, UsesHomeOrThePasswordDatabase) {
  {
    const char* home = "/home/tester/";
    EXPECT_EQ(expand_user("~", home), "/home/tester");
    EXPECT_EQ(expand_user("~/shop", home), "/home/tester/shop");
    EXPECT_EQ(expand_user("a/~/b", home), "a/~/b");
    EXPECT_EQ(expand_user("", home), "");
    EXPECT_EQ(expand_user("~no_such_user_qv/x", home), "~no_such_user_qv/x");
    EXPECT_EQ(expand_user("~root/x", home), "/root/x");
  }
  {
    const char* home = "/";
    EXPECT_EQ(expand_user("~", home), "/");
    EXPECT_EQ(expand_user("~/a", home), "/a");
  }
  // HOME unset: the current user's password entry.
  if (const struct passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    std::string dir = pw->pw_dir;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    EXPECT_EQ(expand_user("~/a", nullptr), dir + "/a");
  }
}

TEST(ExpandUser, FailPolicyThrowsWhenTheHomeIsUnknown) {
  const char* home = "/home/tester";
  EXPECT_EQ(expand_user("~/x", home, UnknownHome::Fail), "/home/tester/x");
  EXPECT_EQ(expand_user("~root/x", home, UnknownHome::Fail), "/root/x");
  EXPECT_EQ(expand_user("x/~nobody_qv", home, UnknownHome::Fail), "x/~nobody_qv");
  EXPECT_THROW(expand_user("~no_such_user_qv/x", home, UnknownHome::Fail), std::runtime_error);
  EXPECT_THROW(expand_user(std::string("~ro\0ot/x", 8), home, UnknownHome::Fail), std::runtime_error);
  EXPECT_EQ(expand_user(std::string("~ro\0ot", 6), home), std::string("~ro\0ot", 6));
}

TEST(Which, FindsExecutableRegularFilesOnPath) {
  ScratchDir scratch;
  const fs::path& t = scratch.path();
  fs::create_directories(t / "bin/dirtool");
  fs::create_directories(t / "other");
  touch(t / "bin/tool", fs::perms::owner_all);
  touch(t / "bin/data");
  touch(t / "other/tool", fs::perms::owner_all);
  const std::string path = (t / "empty").string() + ":" + (t / "bin").string() + ":" +
                           (t / "other").string();
  const char* search = path.c_str();
  EXPECT_EQ(which("tool", search), t / "bin/tool");   // first match wins
  EXPECT_EQ(which("data", search), std::nullopt);     // not executable
  EXPECT_EQ(which("dirtool", search), std::nullopt);  // a directory
  EXPECT_EQ(which("absent", search), std::nullopt);
  EXPECT_EQ(which("", search), std::nullopt);
  EXPECT_EQ(which((t / "other/tool").string(), search), t / "other/tool");  // a path is checked as is
  EXPECT_EQ(which((t / "bin/data").string(), search), std::nullopt);
  // PATH unset: the system's default search path, which holds the shell.
  EXPECT_TRUE(which("sh", nullptr).has_value());
}

TEST(Which, EmptyPathEntryMeansWorkingDirectory) {
  ScratchDir scratch;
  touch(scratch.path() / "tool", fs::perms::owner_all);
  InDir in(scratch.path());
  EXPECT_EQ(which("tool", "/nonexistent-qv::/also-not"), fs::path("tool"));
  EXPECT_EQ(which("tool", ""), std::nullopt);
}

// A loop met inside nested link expansions stops the walk; what is left of
// each text is then taken lexically, the innermost expansion's rest first
// (the order in which the walk would have read it), so the ".." components
// after them step back over what those expansions appended.
TEST(ResolveLoops, TheRestOfNestedExpansionsIsRebuiltInnermostFirst) {
  ScratchDir scratch;
  const fs::path& t = scratch.path();
  fs::create_symlink("b/x", t / "a");  // a -> b/x, b -> a: a loop two deep
  fs::create_symlink("a", t / "b");
  fs::create_symlink("q/y", t / "p");  // p -> q/y, q -> r/z, r -> q: three deep
  fs::create_symlink("r/z", t / "q");
  fs::create_symlink("q", t / "r");
  const std::pair<const char*, fs::path> cases[] = {
      {"a/../../c", t / "c"},        // a/x/../../c, not a/../../c/x
      {"p/../../../w", t / "w"},     // q/z/y/../../../w
      {"a/../../c/d", t / "c/d"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(resolve(t / name), expected) << name;
}

// A link's target is read whole, however long: around the first read's
// room and up to the longest target the system stores.
TEST_F(ResolveTest, ALinkTargetOfAnyLengthIsReadWhole) {
  const fs::path& t = scratch_.path();
  for (std::size_t length : {255, 256, 257, 511, 512, 513, 4000}) {
    // "././.../real/sub", one "/" more for an odd length: cut anywhere,
    // it names the directory that holds the link.
    std::string target;
    while (target.size() + 2 + 8 <= length) target += "./";
    if (target.size() + 8 < length) target += "/";
    target += "real/sub";
    ASSERT_EQ(target.size(), length);
    const fs::path link = t / ("long" + std::to_string(length));
    fs::create_symlink(target, link);
    EXPECT_EQ(resolve(link / "file"), t / "real/sub/file") << length;
  }
}

}  // namespace
}  // namespace quorvel::paths
