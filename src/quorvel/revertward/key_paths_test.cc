// Log keys walked from the project root through the call's tree: the path
// resolution gives, or past a cap its leading components, told longer.
#include "quorvel/revertward/key_paths_internal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "quorvel/common/paths.h"
#include "quorvel/revertward/testing_internal.h"

namespace quorvel::revertward {
namespace {

using namespace quorvel::revertward::testing;
using target_index::KeyPaths;

// What a key's text past `cap` keeps of the resolved `want`: its
// directories whole, the first name below them while the system can take
// it, then the components that keep it within the cap.
std::string capped_reference(const std::string& want, std::size_t cap) {
  std::string out = "/";
  std::size_t at = 1;
  bool below = false, first = true;
  while (at < want.size()) {
    std::size_t end = want.find('/', at);
    if (end == std::string::npos) end = want.size();
    const std::string name = want.substr(at, end - at);
    at = end + 1;
    const std::size_t grown = out.size() + (out.size() > 1 ? 1 : 0) + name.size();
    if (below) {
      if (grown > cap && !(first && grown < PATH_MAX)) break;
      first = false;
    }
    if (out.size() > 1) out += '/';
    out += name;
    struct stat st;
    if (!below && !(::lstat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      below = true;
      if (grown > cap && grown >= PATH_MAX) {
        out.resize(out.size() - name.size() - (out.size() - name.size() > 1 ? 1 : 0));
        break;
      }
      first = false;
    }
  }
  return out;
}

class KeyPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(t() / "src/app.ts", "");
    write_file(t() / "src/lib/u.ts", "");
    fs::create_directory_symlink("src", t() / "link");
    fs::create_symlink("src/app.ts", t() / "alias");
    fs::create_symlink("nowhere", t() / "dangling");
    fs::create_symlink("loop", t() / "loop");
    fs::create_symlink("missing/" + std::string(200, 'f'), t() / "far");
  }
  const fs::path& t() const { return tmp_.path(); }
  TempDir tmp_;
};

// Random keys against resolution, whole and with a cap: past the cap the
// text is the path's leading components, and no more is kept than the cap
// (but the directories, and the first name below them).
TEST_F(KeyPathsTest, KeysWalkAsResolutionAndKeepNoMoreThanTheCap) {
  std::vector<std::string> words = {"src", "lib", "app.ts", "link", "alias", "dangling", "missing", "..", ".", "far"};
  words.push_back(std::string(300, 'n'));  // a name too long to look up
  std::mt19937 rng(7);
  auto tree = std::make_shared<PathTree>();
  KeyPaths whole(t().string(), tree), capped(t().string(), tree);
  int followed = 0, longer = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string key;
    for (int n = 1 + int(rng() % 6); n > 0; --n) key += words[rng() % words.size()] + "/";
    if (rng() % 4 == 0) key = t().string() + "/" + key;
    std::string want;
    try {
      want = paths::resolve(key.front() == '/' ? key : t().string() + "/" + key).native();
    } catch (const std::exception&) {
      want = form_path(key);
    }
    followed += key.find("link") != std::string::npos || key.find("alias") != std::string::npos;
    ASSERT_EQ(whole.path(key), want) << key;
    ASSERT_FALSE(whole.longer());
    const std::size_t cap = t().string().size() + rng() % 250;
    capped.set_cap(cap);
    const std::string part(capped.path(key));
    if (!capped.longer()) {
      ASSERT_EQ(part, want) << key << " cap " << cap;
      continue;
    }
    ++longer;
    ASSERT_GT(want.size(), cap) << key;
    ASSERT_EQ(want.compare(0, part.size() + 1, part + "/"), 0) << key << " cap " << cap;
    ASSERT_EQ(part, capped_reference(want, cap)) << key << " cap " << cap;
  }
  EXPECT_GT(followed, 500);
  EXPECT_GT(longer, 100);
  EXPECT_EQ(whole.resolved(), capped.resolved());
}

// Half a million absent components, some stepped back out of: the text
// kept is the cap's, and the ".."s after it still count.
TEST_F(KeyPathsTest, LongAbsentKeysKeepTheCapsText) {
  KeyPaths keys(t().string(), std::make_shared<PathTree>());
  keys.set_cap(100);
  std::string deep = "missing";
  for (int i = 0; i < 500000; ++i) deep += "/a";
  std::string got(keys.path(deep + "/../a"));
  EXPECT_TRUE(keys.longer());
  EXPECT_LE(got.size(), std::max<std::size_t>(100, t().string().size() + 8));
  for (int i = 0; i <= 500000; ++i) deep += "/..";
  got = keys.path(deep + "/link/app.ts");
  EXPECT_FALSE(keys.longer());
  EXPECT_EQ(got, (t() / "src/app.ts").native());
  EXPECT_EQ(keys.resolved(), 0u);
}

// A link whose target runs below an absent name gives a tail held whole,
// which the capped walk cuts by the cap's rule at its end: here the name
// is too long for the system below the link's deep directory, so nothing
// of it is kept and the path is still known to go on.
TEST_F(KeyPathsTest, ALinksTailIsCutByTheCapsRule) {
  std::string deep = "src";
  while (t().string().size() + deep.size() < 200) deep += "/d";
  fs::create_directories(t() / deep);
  fs::create_symlink(std::string(4000, 'n'), t() / deep / "L");
  KeyPaths keys(t().string(), std::make_shared<PathTree>());
  const std::size_t cap = t().string().size() + 10;
  keys.set_cap(cap);
  // Stepping back out of the link's name ends in directories, held whole.
  const std::pair<std::string, bool> rows[] = {
      {deep + "/L", true}, {deep + "/L/x/y", true}, {deep + "/L/x/../..", false}, {deep + "/L/../../d", false}};
  for (const auto& [key, longer] : rows) {
    const std::string want = paths::resolve(t().string() + "/" + key).native();
    const std::string got(keys.path(key));
    EXPECT_EQ(keys.longer(), longer) << key;
    EXPECT_EQ(got, longer ? capped_reference(want, cap) : want) << key;
  }
}

// A project root that itself lies below an absent name (a data directory
// given by FER_DATA_DIR that does not exist): every key walks on from its
// tail, which is cut by the same rule.
TEST_F(KeyPathsTest, ARootBelowAnAbsentNameIsCutByTheCapsRule) {
  const std::string root = t().string() + "/missing/" + std::string(100, 'r') + "/p";
  KeyPaths keys(root, std::make_shared<PathTree>());
  const std::size_t cap = t().string().size() + 20;
  keys.set_cap(cap);
  for (const std::string key : {"a.py", "../../x", "../../../src/app.ts"}) {
    const std::string want = paths::resolve(root + "/" + key).native();
    const std::string got(keys.path(key));
    EXPECT_EQ(keys.longer(), want.size() > cap) << key;
    EXPECT_EQ(got, keys.longer() ? capped_reference(want, cap) : want) << key;
  }
}

// A log key of 8 MiB that runs below an absent name: the walk holds no
// more of it than the cap keeps, measured by the allocator while the
// key's place is still held, so the key costs the log's text once.
TEST_F(KeyPathsTest, ALongKeyBelowAnAbsentNameIsNotHeldAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#else
  std::string key;
  key.reserve(std::size_t{8} << 20);
  while (key.size() < (std::size_t{8} << 20)) key += "a/";
  key += "x";
  KeyPaths keys(t().string(), std::make_shared<PathTree>());
  keys.set_cap(64);
  keys.path("src/app.ts");  // the root's walk and the key's rooms made
  const std::size_t before = heap_in_use();
  const std::string_view got = keys.path(key);
  EXPECT_TRUE(keys.longer());
  const std::string root = t().string();
  EXPECT_EQ(got.substr(0, root.size() + 2), root + "/a");
  EXPECT_LE(got.size(), std::max<std::size_t>(64, root.size() + 2));
  const std::size_t held = heap_in_use() - before;
  EXPECT_LE(held, std::size_t{64} << 10) << held;
#endif
}

}  // namespace
}  // namespace quorvel::revertward
