// Rows of the fault table: merge or rebase of a chosen ref, and continuing, aborting or skipping the
// operation in progress.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

// "a" and "b" committed; "side" changes `sideFile` to "side\n", main then changes `mainFile` to
// "main\n"; "b" changed and not staged, "u" untracked.
void divergedBranches(const TempRepo& repo, const std::string& sideFile, const std::string& mainFile) {
  repo.write("a", "a committed\n");
  repo.write("b", "b committed\n");
  repo.commit("base");
  repo.branch("side");
  repo.checkout("side");
  repo.commitFile(sideFile, "side\n", "side");
  repo.checkout("main");
  repo.commitFile(mainFile, "main\n", "main");
  repo.write("b", "b unstaged\n");
  repo.write("u", "u untracked\n");
}

GitRef sideRef(const TempRepo& repo) {
  return GitRef{.fullName = "refs/heads/side",
                .name = "side",
                .oid = repo.git({"rev-parse", "side"}).substr(0, 40),
                .kind = RefKind::local,
                .upstream = "",
                .peeledOID = std::nullopt,
                .upstreamRef = std::nullopt};
}

bool inGitDir(const TempRepo& repo, const std::string& name) {
  return std::filesystem::exists(repo.path(".git/" + name));
}

const Row kMerge{
    .name = "merge",
    .runs = 8,
    .prepare = [](const TempRepo& repo) -> Call {
      divergedBranches(repo, "s", "m");
      return [root = repo.root(), target = sideRef(repo), head = repo.head()](GitService& s, std::stop_token t) {
        s.branchAction(root, target, BranchAction::merge, head, std::string("main"), t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"rev-list", "--count", "--merges", "HEAD"}), "1\n");
          EXPECT_EQ(repo.read("s"), "side\n");
          EXPECT_EQ(repo.read("b"), "b unstaged\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

const Row kRebase{
    .name = "rebase",
    .runs = 8,
    .prepare = [](const TempRepo& repo) -> Call {
      divergedBranches(repo, "s", "m");
      repo.git({"stash", "push", "-q"});  // a rebase needs a clean tree of tracked files
      repo.git({"stash", "drop", "-q"});
      return [root = repo.root(), target = sideRef(repo), head = repo.head()](GitService& s, std::stop_token t) {
        s.branchAction(root, target, BranchAction::rebase, head, std::string("main"), t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"rev-parse", "HEAD~1"}), repo.git({"rev-parse", "side"}));
          EXPECT_EQ(repo.read("s"), "side\n");
          EXPECT_FALSE(inGitDir(repo, "rebase-merge"));
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

// A merge of "side" stopped on a conflict in "a".
void mergeConflict(const TempRepo& repo) {
  divergedBranches(repo, "a", "a");
  if (repo.run({"merge", "--no-edit", "side"}).status == 0) throw std::runtime_error("the merge did not stop");
}

const Row kContinueMerge{
    .name = "continueMerge",
    .runs = 6,
    .prepare = [](const TempRepo& repo) -> Call {
      mergeConflict(repo);
      repo.write("a", "resolved\n");
      repo.git({"add", "a"});
      return [root = repo.root()](GitService& s, std::stop_token t) {
        s.resolveOperation(root, GitOperation::merge, {}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_FALSE(inGitDir(repo, "MERGE_HEAD"));
          EXPECT_EQ(repo.git({"show", "HEAD:a"}), "resolved\n");
          EXPECT_EQ(repo.git({"log", "-1", "--format=%P"}).size(), 82U);
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

const Row kAbortMerge{
    .name = "abortMerge",
    .runs = 6,
    .prepare = [](const TempRepo& repo) -> Call {
      mergeConflict(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) {
        s.resolveOperation(root, GitOperation::merge, {.abort = true}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_FALSE(inGitDir(repo, "MERGE_HEAD"));
          EXPECT_EQ(repo.read("a"), "main\n");
          EXPECT_EQ(repo.read("u"), "u untracked\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

const Row kSkipCherryPick{
    .name = "skipCherryPick",
    .runs = 6,
    .prepare = [](const TempRepo& repo) -> Call {
      divergedBranches(repo, "a", "a");
      repo.git({"checkout", "-q", "--", "b"});
      if (repo.run({"cherry-pick", "side"}).status == 0) throw std::runtime_error("the cherry-pick did not stop");
      return [root = repo.root()](GitService& s, std::stop_token t) {
        s.resolveOperation(root, GitOperation::cherryPick, {.skip = true}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_FALSE(inGitDir(repo, "CHERRY_PICK_HEAD"));
          EXPECT_EQ(repo.read("a"), "main\n");
          EXPECT_EQ(repo.read("u"), "u untracked\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

VELL_FAULT_ROWS(MergeRebase, kMerge, kRebase, kContinueMerge, kAbortMerge, kSkipCherryPick);

}  // namespace
}  // namespace vell::test::faults
