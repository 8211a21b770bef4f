/*
 * Checks what a repository snapshot derives from its fields (branch label, commits, current linked
 * worktree, main repository path), how the read records compare, and the raw values of git
 * operations. Builder functions fill the fields a test does not care about with fixed values, so
 * each test states only what it varies. The snapshot fixture makes real directories, because one
 * test reaches a worktree through a symbolic link and the paths have to exist for that.
 */
#include "core/model/read_model.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/model/working_state.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell {
namespace {

using namespace std::string_literals;

// The same accented letter twice: one code point in two bytes, then e with a combining accent in
// three bytes.
const std::string kComposed = "\xC3\xA9";
const std::string kDecomposed = "e\xCC\x81";

Worktree worktree(std::string path) {
  return Worktree{.path = std::move(path),
                  .branch = "main",
                  .head = "abc",
                  .bare = false,
                  .locked = false,
                  .prunable = false,
                  .lockReason = std::nullopt,
                  .pruneReason = std::nullopt};
}

Commit commit(std::string oid) {
  return Commit{.oid = std::move(oid),
                .parents = {},
                .author = "A",
                .authorEmail = "a@example.com",
                .authoredAt = Instant{},
                .authoredTimestamp = "1970-01-01T00:00:00Z",
                .committer = "A",
                .committerEmail = "a@example.com",
                .committedAt = Instant{},
                .committedTimestamp = "1970-01-01T00:00:00Z",
                .subject = "s",
                .body = ""};
}

// commonDirectory is the same fixed path whatever the root is, so the main repository paths
// expected below cannot come from it; they follow from root and worktrees.
RepositorySnapshot snapshot(std::string root, std::vector<Worktree> worktrees, std::optional<std::string> branch,
                            std::string head, std::optional<CommitHistoryPage> history = std::nullopt) {
  return RepositorySnapshot{.root = std::move(root),
                            .commonDirectory = "/repo/.git",
                            .head = std::move(head),
                            .branch = std::move(branch),
                            .worktrees = std::move(worktrees),
                            .refs = {},
                            .changes = {},
                            .indexTree = std::nullopt,
                            .history = std::move(history),
                            .operation = std::nullopt,
                            .upstreamDifference = std::nullopt,
                            .automaticFetchOnly = false,
                            .repositoryAutoPullDisabled = false,
                            .stashCount = 0};
}

class RepositorySnapshotTest : public testing::Test {
 protected:
  // mkdtemp overwrites the X's in place, so the pattern must be a writable string. dir takes the
  // resolved path, and the expected worktree paths are all built from it.
  void SetUp() override {
    std::string pattern = temporaryDirectory() + "/snapshot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = resolvePath(pattern);
    ASSERT_EQ(mkdir((dir + "/main").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/linked").c_str(), 0755), 0);
  }
  // GoogleTest calls this even when an ASSERT stopped SetUp, so a directory made before a failed
  // mkdir is still removed.
  void TearDown() override { removeTree(dir); }

  std::string dir;
};

TEST_F(RepositorySnapshotTest, BranchLabel) {
  EXPECT_EQ(snapshot("/r", {}, "main", "0123456789").branchLabel(), "main");
  // Without a branch the label takes the first eight characters of head; an empty head leaves just
  // the prefix, unlike Worktree::branchLabel, which has a text of its own for that case.
  EXPECT_EQ(snapshot("/r", {}, std::nullopt, "0123456789").branchLabel(), "Detached HEAD · 01234567");
  EXPECT_EQ(snapshot("/r", {}, std::nullopt, "").branchLabel(), "Detached HEAD · ");
}

TEST_F(RepositorySnapshotTest, CommitsComeFromTheHistory) {
  EXPECT_TRUE(snapshot("/r", {}, "main", "").commits().empty());
  const CommitHistoryPage page{
      .scope = {.ref = std::nullopt, .revision = "r"}, .commits = {commit("a"), commit("b")}, .nextOffset = 50};
  const auto commits = snapshot("/r", {}, "main", "", page).commits();
  ASSERT_EQ(commits.size(), 2U);
  EXPECT_EQ(commits[1].oid, "b");
}

TEST_F(RepositorySnapshotTest, LinkedWorktreeAndMainRepositoryPath) {
  const std::string main = dir + "/main";
  const std::string linked = dir + "/linked";
  // One worktree: never a linked one, even when its path is the root.
  EXPECT_EQ(snapshot(main, {worktree(main)}, "main", "").currentLinkedWorktree(), std::nullopt);
  // The main worktree is never taken as the current linked one.
  const auto atMain = snapshot(main, {worktree(main), worktree(linked)}, "main", "");
  EXPECT_EQ(atMain.currentLinkedWorktree(), std::nullopt);
  EXPECT_EQ(atMain.mainRepositoryPath(), main);

  // The root now matches the second worktree, so that record is returned, while the main path
  // comes from the first one.
  const auto atLinked = snapshot(linked, {worktree(main), worktree(linked)}, "main", "");
  EXPECT_EQ(atLinked.currentLinkedWorktree(), worktree(linked));
  EXPECT_EQ(atLinked.mainRepositoryPath(), main);

  // dir is the parent of both worktrees but equal to neither. No match means no linked worktree,
  // and the main path falls back to the root itself.
  const auto elsewhere = snapshot(dir, {worktree(main), worktree(linked)}, "main", "");
  EXPECT_EQ(elsewhere.currentLinkedWorktree(), std::nullopt);
  EXPECT_EQ(elsewhere.mainRepositoryPath(), dir);
}

// The link target is relative to the link's own directory, and the root carries a trailing slash.
// Compared as plain text, the root would match no worktree and the main path would fall back to
// the shortcut; the match has to follow the link. The snapshot still keeps its root as it was
// given.
TEST_F(RepositorySnapshotTest, LinkedWorktreeOpenedThroughASymbolicLink) {
  const std::string main = dir + "/main";
  const std::string linked = dir + "/linked";
  ASSERT_EQ(symlink("linked", (dir + "/shortcut").c_str()), 0);
  const auto viaLink = snapshot(dir + "/shortcut/", {worktree(main), worktree(linked)}, "main", "");
  EXPECT_EQ(viaLink.currentLinkedWorktree(), worktree(linked));
  EXPECT_EQ(viaLink.mainRepositoryPath(), main);
  EXPECT_EQ(viaLink.root, dir + "/shortcut/");
}

TEST(ReadModelEqualityTest, RecordsCompareEveryField) {
  const auto base = snapshot("/r", {worktree("/r")}, "main", "abc");
  auto other = base;
  EXPECT_EQ(base, other);
  other.stashCount = 1;
  EXPECT_NE(base, other);
  // Going back to base before each change makes every inequality rest on a single field.
  other = base;
  other.operation = GitOperation::merge;
  EXPECT_NE(base, other);
  other = base;
  other.branch = std::nullopt;
  EXPECT_NE(base, other);

  // The s suffix keeps the NUL and what follows it. As plain literals both texts would end after
  // the a and compare equal.
  EXPECT_NE((CommitHistoryScope{.ref = std::nullopt, .revision = "a\0b"s}),
            (CommitHistoryScope{.ref = std::nullopt, .revision = "a\0c"s}));
  EXPECT_NE((UpstreamDifference{.name = "origin/" + kComposed, .localOnly = 1, .upstreamOnly = 0}),
            (UpstreamDifference{.name = "origin/" + kDecomposed, .localOnly = 1, .upstreamOnly = 0}));
}

TEST(ReadModelEqualityTest, ForkPointsCompareAsASet) {
  const GitRef ref{.fullName = "refs/heads/a",
                   .name = "a",
                   .oid = "1",
                   .kind = RefKind::local,
                   .upstream = "",
                   .peeledOID = std::nullopt,
                   .upstreamRef = std::nullopt};
  const MultiBranchComparison::BranchSummary summary{
      .ref = ref, .aheadCount = 3, .elidedCount = 1, .lastShownOID = "2"};
  EXPECT_EQ(summary.id(), "refs/heads/a");
  // Varies just the fork points and one branch's elidedCount. Fork points given in another order
  // must compare equal, a missing one must not, and a count nested inside a branch must still
  // reach the outer comparison.
  const auto comparison = [&](std::vector<std::string> forkPoints, std::int64_t elided) {
    auto branch = summary;
    branch.elidedCount = elided;
    return MultiBranchComparison{.branches = {branch},
                                 .forkPointOIDs = {forkPoints.begin(), forkPoints.end()},
                                 .commonBaseOID = "x",
                                 .commits = {commit("c")},
                                 .isFocused = true,
                                 .totalDivergingCount = 3};
  };
  EXPECT_EQ(comparison({"x", "y", "z"}, 1), comparison({"z", "x", "y"}, 1));
  EXPECT_NE(comparison({"x", "y"}, 1), comparison({"x", "y", "z"}, 1));
  EXPECT_NE(comparison({"x"}, 1), comparison({"x"}, 2));
}

TEST(GitOperationTest, RawValues) {
  const std::pair<GitOperation, const char*> cases[] = {{GitOperation::merge, "merge"},
                                                        {GitOperation::rebase, "rebase"},
                                                        {GitOperation::revert, "revert"},
                                                        {GitOperation::cherryPick, "cherry-pick"}};
  for (const auto& [operation, raw] : cases) {
    EXPECT_EQ(rawValue(operation), raw);
    EXPECT_EQ(fromRawValue<GitOperation>(raw), operation);
  }
  // The raw value has a hyphen, so the enumerator's own spelling is not accepted, and neither is
  // another letter case.
  EXPECT_EQ(fromRawValue<GitOperation>("cherryPick"), std::nullopt);
  EXPECT_EQ(fromRawValue<GitOperation>("Merge"), std::nullopt);
}

TEST(WorkingStateTest, EqualityIsByteForByteIncludingTheContentKeys) {
  const auto state = [](std::string key, std::string status) {
    return WorkingState{.head = "abc",
                        .branch = "main",
                        .status = std::move(status),
                        .index = "100644 abc 0\tf\0"s,
                        .contents = {{std::move(key), "644:deadbeef"}}};
  };
  EXPECT_EQ(state("f", "?? f\0"s), state("f", "?? f\0"s));
  EXPECT_NE(state(kComposed, "?? f\0"s), state(kDecomposed, "?? f\0"s));
  EXPECT_NE(state("f", "?? " + kComposed + "\0"s), state("f", "?? " + kDecomposed + "\0"s));
  auto detached = state("f", "");
  detached.branch = std::nullopt;
  EXPECT_NE(detached, state("f", ""));
  auto edited = state("f", "");
  // The key f already exists, so this overwrites its value and the two states differ in content
  // alone, not in their keys.
  edited.contents["f"] = "644:feedface";
  EXPECT_NE(edited, state("f", ""));
}

}  // namespace
}  // namespace vell
