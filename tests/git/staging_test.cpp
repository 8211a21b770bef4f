/*
 * Runs GitService::stage and stageAll on temporary repositories and checks both the resulting
 * index and, where a GitShim is used, the git commands that were started. The service gets either
 * the shim's path, so that the runs and their standard input can be read back, or test::kRealGit
 * when only the outcome counts. Tests write files, build the shim and the service, make the call
 * and then read the index through stagedNames or git itself. Names are compared as NUL-separated
 * byte strings, which keeps spaces and non-ASCII bytes exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// The index's entries that differ from HEAD (or every entry before the first commit), as git lists them.
std::string stagedNames(const TempRepo& repo) {
  // Uses run, which hands back the status, because a HEAD that does not resolve is an expected
  // answer here and not a test failure.
  if (repo.run({"rev-parse", "--verify", "-q", "HEAD"}).status != 0) return repo.git({"ls-files", "-z"});
  // With -z each name ends in NUL and is not quoted. Without it git may print a name such as
  // "\xC3\xA9" as a quoted escape, and the byte comparisons would fail.
  return repo.git({"diff", "--cached", "--name-only", "-z"});
}

// One combination of direction and HEAD state, with the commands and the index it must lead to.
struct StageCase {
  const char* name;
  bool born;
  // The direction handed to stage. It also decides the setup: when false, the files are added to
  // the index first.
  bool staged;
  std::vector<std::string> runs;  // after the root check
  // Each name has its own NUL, the last one too, so values need the s suffix: a plain literal
  // would be cut at the first NUL.
  std::string stagedAfter;        // NUL-separated
};

class StageTest : public testing::TestWithParam<StageCase> {};

TEST_P(StageTest, RunsOneIndexCommandWithThePathsOnItsInput) {
  const StageCase& c = GetParam();
  TempRepo repo;
  // This commit is what lets HEAD resolve. Without it the branch is unborn, and unstaging is
  // expected to use rm --cached in place of restore --staged.
  if (c.born) repo.commitFile("base", "base\n");
  repo.write("a", "a\n");
  repo.write("b c", "b\n");
  repo.write("keep", "k\n");
  // "keep" is added as well but never passed to stage, so it must still be in the index after
  // unstaging. In the other direction it stays untracked and must not appear.
  if (!c.staged) repo.git({"add", "a", "b c", "keep"});
  GitShim shim(repo.dir());
  GitService service(shim.path());

  service.stage(repo.root(), {"a", "b c"}, c.staged);

  // The whole list is compared, so an extra git run, or the root check in another place, fails the
  // test.
  std::vector<std::string> expected = {"rev-parse --show-toplevel"};
  expected.insert(expected.end(), c.runs.begin(), c.runs.end());
  EXPECT_EQ(shim.lines(), expected);
  const auto runs = shim.runs();
  // The expected lines do not show this option, so it is looked up in the raw arguments. It makes
  // git read characters such as * in a path as themselves.
  EXPECT_EQ(runs.back().arguments.front(), "--literal-pathspecs");
  EXPECT_EQ(runs.back().input, "a\0b c\0"s);
  EXPECT_EQ(stagedNames(repo), c.stagedAfter);
  // The worktree files stay whatever the direction.
  EXPECT_EQ(repo.read("a"), "a\n");
}

// Staging needs the same command with or without a commit. Unstaging first asks about HEAD and
// then picks its command. The row names become part of the gtest names, so they must be unique and
// use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Directions, StageTest,
    testing::Values(
        StageCase{"stage", true, true, {"add --all --pathspec-from-file=- --pathspec-file-nul"}, "a\0b c\0"s},
        StageCase{"stageUnborn", false, true, {"add --all --pathspec-from-file=- --pathspec-file-nul"}, "a\0b c\0"s},
        StageCase{"unstage",
                  true,
                  false,
                  {"symbolic-ref --quiet HEAD", "rev-parse --verify HEAD",
                   "restore --staged --pathspec-from-file=- --pathspec-file-nul"},
                  "keep\0"s},
        StageCase{"unstageUnborn",
                  false,
                  false,
                  {"symbolic-ref --quiet HEAD", "rev-parse --verify HEAD",
                   "rm --cached --ignore-unmatch --quiet --pathspec-from-file=- --pathspec-file-nul"},
                  "keep\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StagingTest, PathsAreLiteralAndComparedAsBytes) {
  TempRepo repo;
  repo.commitFile("base", "base\n");
  repo.write("a*", "1");
  repo.write("ab", "2");
  // Both names display as the same accented e: this one is a single code point, the next is a
  // plain e followed by a combining accent. Only their bytes differ.
  repo.write("\xC3\xA9", "composed");
  repo.write("e\xCC\x81", "decomposed");
  GitService service{std::string(test::kRealGit)};
  service.stage(repo.root(), {"a*", "\xC3\xA9"}, true);
  // One file of each pair: the pattern matches only its own name, the composed name only itself.
  EXPECT_EQ(stagedNames(repo), "a*\0\xC3\xA9\0"s);
  // The decomposed name is not in the index: git refuses to unstage it, and nothing changes.
  EXPECT_NE(vellErrorText([&] {
              service.stage(repo.root(), {"a*", "e\xCC\x81"}, false);
            }).find("did not match"),
            std::string::npos);
  EXPECT_EQ(stagedNames(repo), "a*\0\xC3\xA9\0"s);
  // "a*" alone is accepted, so the refusal above was due to the other path.
  service.stage(repo.root(), {"a*"}, false);
  EXPECT_EQ(stagedNames(repo), "\xC3\xA9\0"s);
}

TEST(StagingTest, AcceptsUnusualButValidSpellings) {
  TempRepo repo;
  repo.commitFile("base", "base\n");
  repo.write("a..b", "1");
  repo.write("d/x", "2");
  repo.write("y", "3");
  GitService service{std::string(test::kRealGit)};
  // Dots inside a name are not a parent step, and "./y" and "d//x" reach the index as "y" and
  // "d/x". Git lists them in path order, not in the order of the call.
  service.stage(repo.root(), {"a..b", "./y", "d//x"}, true);
  EXPECT_EQ(stagedNames(repo), "a..b\0d/x\0y\0"s);
}

TEST(StagingTest, RefusesInvalidPathsBeforeAnythingRuns) {
  TempRepo repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  // With a root that does not exist, getting the path error shows that paths are checked before
  // the root is used.
  const std::string missingRoot = repo.path("missing");
  // ".." is refused at the start, in the middle and at the end. A NUL inside a path would split it
  // in two on NUL-separated input. "fine" comes first in the call, so checking only the first path
  // would not be enough.
  for (const std::string& bad : {""s, "/etc/passwd"s, "a/../b"s, ".."s, "a/.."s, "a\0b"s}) {
    for (const bool staged : {true, false}) {
      EXPECT_EQ(vellErrorText([&] {
                  service.stage(missingRoot, {"fine", bad}, staged);
                }),
                "文件路径无效。")
          << testing::PrintToString(bad);
    }
  }
  // An empty selection returns at once, even for a root that cannot be used.
  service.stage(missingRoot, {}, true);
  service.stage(missingRoot, {}, false);
  // Covers the twelve refused calls and both empty ones: not even the root check was started.
  EXPECT_TRUE(shim.runs().empty());
}

TEST(StagingTest, StageAllCoversDeletionsAndUntrackedFiles) {
  TempRepo repo;
  repo.write("gone", "1");
  repo.write("changed", "1");
  repo.commit();
  repo.remove("gone");
  repo.write("changed", "2");
  repo.write("new/untracked", "3");
  GitShim shim(repo.dir());
  GitService service(shim.path());

  service.stageAll(repo.root(), true);
  // Status and name are separate NUL-ended fields, sorted by path. The new file is listed itself,
  // not just its directory.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-status", "-z"}), "M\0changed\0D\0gone\0A\0new/untracked\0"s);
  service.stageAll(repo.root(), false);
  EXPECT_EQ(stagedNames(repo), "");
  EXPECT_EQ(shim.lines(), (std::vector<std::string>{"rev-parse --show-toplevel", "add --all",
                                                    "rev-parse --show-toplevel", "symbolic-ref --quiet HEAD",
                                                    "rev-parse --verify HEAD", "restore --staged -- ."}));
  EXPECT_EQ(repo.read("new/untracked"), "3");
}

TEST(StagingTest, UnstageAllBeforeTheFirstCommitKeepsTheFiles) {
  TempRepo repo;
  repo.write("a", "1");
  repo.write("d/b", "2");
  repo.git({"add", "-A"});
  GitShim shim(repo.dir());
  GitService service(shim.path());
  service.stageAll(repo.root(), false);
  // "." names a directory, which git rm refuses without -r. Without --cached the files would be
  // deleted from the worktree too.
  EXPECT_EQ(shim.runs().back().line(), "rm -r --cached --ignore-unmatch --quiet -- .");
  EXPECT_EQ(stagedNames(repo), "");
  EXPECT_EQ(repo.read("d/b"), "2");
}

TEST(StagingTest, RefusesARootThatIsNotTheTopLevelAnyMore) {
  TempRepo repo;
  repo.commitFile("sub/file", "1");
  repo.write("sub/new", "2");
  GitShim shim(repo.dir());
  GitService service(shim.path());
  // "sub" lies inside the repository, but --show-toplevel answers with the directory above it, so
  // the two do not match.
  EXPECT_EQ(vellErrorText([&] { service.stage(repo.path("sub"), {"new"}, true); }),
            "工作树目录已经变化，请重新打开仓库。");
  EXPECT_EQ(vellErrorText([&] { service.stageAll(repo.path("sub"), true); }), "工作树目录已经变化，请重新打开仓库。");
  // Parentheses build two copies of the string: each call stopped after its root check.
  EXPECT_EQ(shim.lines(), (std::vector<std::string>(2, "rev-parse --show-toplevel")));
  EXPECT_EQ(stagedNames(repo), "");

  // A root that was removed: git cannot even start there.
  const TempRepo gone(TempRepo::Options{.name = "gone"});
  const std::string goneRoot = gone.root();
  gone.remove("");
  try {
    service.stageAll(goneRoot, true);
    // Without this line a call that throws nothing would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_NE(std::string(error.what()).find(goneRoot), std::string::npos) << error.what();
  }
}

TEST(StagingTest, UnstagesASelectionTooLargeForACommandLine) {
  // 20,000 paths of 150 bytes are 3 MB of arguments, past what one exec takes; on standard input
  // they fit. Paths that are not in the index are no error before the first commit.
  TempRepo repo;
  repo.write("staged", "1");
  repo.git({"add", "staged"});
  std::vector<std::string> paths = {"staged"};
  for (int i = 0; i < 20'000; ++i) {
    // The number keeps the paths distinct. The prefix has at most 8 characters, so resize pads and
    // never cuts.
    std::string path = "d/" + std::to_string(i) + "-";
    path.resize(150, 'x');
    paths.push_back(std::move(path));
  }
  GitService service{std::string(test::kRealGit)};
  service.stage(repo.root(), paths, false);
  EXPECT_EQ(stagedNames(repo), "");
  EXPECT_EQ(repo.read("staged"), "1");
}

TEST(StagingTest, ANameThatIsNotUtf8StopsEveryCaptureButNotStaging) {
  TempRepo repo;
  repo.commitFile("a", "1");
  repo.write("caf\xE9", "latin-1 name");
  repo.write("a", "2");
  GitService service{std::string(test::kRealGit)};
  // Done outside the lambda, so the expected error can come only from workingState.
  const detail::CheckedRoot root = detail::validate(service.commandLine(), repo.root(), std::nullopt, {});
  EXPECT_EQ(vellErrorText([&] { detail::workingState(root); }), "此仓库包含非 UTF-8 文件名，请先用 Git 命令行处理。");
  service.stage(repo.root(), {"a", "caf\xE9"}, true);
  EXPECT_EQ(stagedNames(repo), "a\0caf\xE9\0"s);
}

}  // namespace
}  // namespace vell
