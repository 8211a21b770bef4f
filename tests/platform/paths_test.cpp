/*
 * Checks path resolution, tilde expansion and attribute reading against real files and links. The
 * fixture gives each of its tests a fresh temporary folder whose root has no links left in it, so
 * an expected result can be written as root plus a plain suffix. Tests that need files make them
 * with system calls under ASSERT, because comparisons after a failed setup would say nothing about
 * the functions under test.
 */
#include "core/platform/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/platform/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

class PathsTest : public testing::Test {
 protected:
  const test::TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order, and this one reads
  // dir.
  const std::string root = dir.path();  // canonical: links of the temporary folder resolved
};

TEST_F(PathsTest, ResolvesLinksAsFarAsThePathExists) {
  ASSERT_EQ(mkdir((root + "/real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/real/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", (root + "/link").c_str()), 0);
  // An absolute target elsewhere in the tree: abs/../sub goes to real/sub, up to real, then down
  // to real/sub. Shortening the text first would wrongly give sub directly below root.
  ASSERT_EQ(symlink((root + "/real/sub").c_str(), (root + "/abs").c_str()), 0);
  ASSERT_EQ(symlink("loop", (root + "/loop").c_str()), 0);

  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {root + "/link", root + "/real"},
      {root + "/link/sub/", root + "/real/sub"},
      {root + "/link/sub/..", root + "/real"},  // ".." applies to the link's target
      {root + "/abs/../sub", root + "/real/sub"},
      {root + "/link/missing/./x/../y", root + "/real/missing/y"},  // the rest is appended, standardized
      {root + "//link///sub", root + "/real/sub"},
      {root + "/loop/x", root + "/loop/x"},  // a loop never fails
      {"/", "/"},
      {"/..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolvePath(c.input), c.expected) << c.input;
}

TEST_F(PathsTest, RelativePathsStartAtTheCurrentDirectory) {
  // Both sides are resolved, so links in the current directory's own path don't matter.
  EXPECT_EQ(resolvePath("."), resolvePath(currentDirectory()));
  EXPECT_EQ(resolvePath("a/../b"), resolvePath(currentDirectory() + "/b"));
}

TEST(Paths, ExpandsTheTildeOnlyAtTheStart) {
  const std::string home = homeDirectory();
  EXPECT_EQ(expandTilde("~"), home);
  EXPECT_EQ(expandTilde("~/x"), home + "/x");
  EXPECT_EQ(expandTilde("a/~"), "a/~");
  EXPECT_EQ(expandTilde("~root/x"), "/root/x");
  EXPECT_EQ(expandTilde("~no-such-user-here/x"), "~no-such-user-here/x");
  EXPECT_EQ(canonicalPath("~/x/./y/.."), resolvePath(home + "/x"));
}

TEST_F(PathsTest, AttributesDoNotFollowTheLastLink) {
  const std::string file = root + "/file";
  // The temporary stream closes at the end of the statement, so all three bytes are written before
  // the size is read.
  std::ofstream(file) << "abc";
  // Set explicitly, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(symlink("file", (root + "/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);

  const FileAttributes regular = attributesNoFollow(file);
  EXPECT_EQ(regular.kind, FileKind::regular);
  EXPECT_EQ(regular.permissions, 0640U);
  EXPECT_EQ(regular.size, 3);
  EXPECT_EQ(regular.owner, effectiveUserId());
  EXPECT_EQ(attributesNoFollow(root + "/link").kind, FileKind::symlink);
  EXPECT_EQ(attributesNoFollow(root).kind, FileKind::directory);
  EXPECT_EQ(attributesNoFollow(root + "/absent").kind, FileKind::missing);
  EXPECT_EQ(attributesNoFollow(file + "/below").kind, FileKind::missing);  // ENOTDIR counts as missing
  EXPECT_EQ(linkTarget(root + "/dangling"), "nowhere");
  EXPECT_THROW(linkTarget(file), std::system_error);
  EXPECT_TRUE(pathExists(root + "/link"));
  // The link itself exists, but pathExists follows it to a missing target.
  EXPECT_FALSE(pathExists(root + "/dangling"));
}

}  // namespace
}  // namespace vell
