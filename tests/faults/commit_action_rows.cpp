// Rows of the fault table: reset (with its prepared context), revert and cherry-pick of a history
// commit.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

// Only the oid is filled in; the other fields keep their empty defaults, so a call given this
// commit can rely on nothing else. The substr drops the newline after the 40 hex digits.
Commit commitOf(const TempRepo& repo, const std::string& revision) {
  Commit commit{};
  commit.oid = repo.git({"rev-parse", revision}).substr(0, 40);
  return commit;
}

// "x" committed, then the work in progress on top of a second commit; the reset goes back to "x".
Call resetCall(const TempRepo& repo, ResetMode mode) {
  // Has to precede addChanges(): "x" becomes the root commit and HEAD~1 of the one that follows.
  repo.commitFile("x", "x committed\n", "first");
  addChanges(repo);
  const Commit target = commitOf(repo, "HEAD~1");
  GitService reader{std::string(kRealGit)};
  // Prepared after the changes are in place, so the context describes the state the reset will
  // meet. The real git does it here, which keeps these runs out of the faulted call.
  const ResetContext context = reader.prepareReset(repo.root(), target, repo.head(), "main");
  // The head is read now, before the reset moves it, and is the same value the context was
  // prepared with.
  return [root = repo.root(), target, context, head = repo.head(), mode](GitService& s, std::stop_token t) {
    s.commitAction(root, target,
                   GitService::CommitActionRequest{.action = CommitAction::reset,
                                                   .resetMode = mode,
                                                   .expectedHead = head,
                                                   .expectedBranch = "main",
                                                   .resetContext = context},
                   t);
  };
}

void resetDone(const TempRepo& repo) {
  // Two commits existed, so a count of 1 means that main is back at "x".
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "1\n");
  // Protected either way: by the mark, or (a mark that could not be written) by the reset's reflog entry.
  const std::string mark = repo.run({"config", "branch.main.vellFetchOnly"}).output;
  // run() gives "" when the key is not set; only then is the newest reflog entry of main
  // consulted. A mark with some other value fails.
  EXPECT_TRUE(mark == "true\n" ||
              (mark.empty() && repo.git({"log", "-g", "-1", "--format=%gs", "main"}).starts_with("reset: moving to ")))
      << mark;
  // No reset mode may touch the untracked file.
  EXPECT_EQ(repo.read("u"), "u untracked\n");
}

// Soft moves only the branch. The last run, 22, is listed as best effort, and resetDone() accepts
// a reset without the mark.
const Row kResetSoft{
    .name = "resetSoft",
    .runs = 22,
    .prepare = [](const TempRepo& repo) { return resetCall(repo, ResetMode::soft); },
    .succeeded =
        [](const TempRepo& repo) {
          resetDone(repo);
          // ":a" is the index's copy, which must still hold the staged text, while "b" keeps its
          // unstaged text on disk.
          EXPECT_EQ(repo.git({"show", ":a"}), "a staged\n");
          EXPECT_EQ(repo.read("b"), "b unstaged\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
    .bestEffortRuns = {22},
};

const Row kResetMixed{
    .name = "resetMixed",
    .runs = 22,
    .prepare = [](const TempRepo& repo) { return resetCall(repo, ResetMode::mixed); },
    .succeeded =
        [](const TempRepo& repo) {
          resetDone(repo);
          // The index now matches the commit "x", so the later commit's files are no longer
          // tracked, yet "a" stays on disk with its changed text.
          EXPECT_EQ(repo.git({"ls-files"}), "x\n");
          EXPECT_EQ(repo.read("a"), "a staged\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
    .bestEffortRuns = {22},
};

const Row kResetHard{
    .name = "resetHard",
    .runs = 24,
    .prepare = [](const TempRepo& repo) { return resetCall(repo, ResetMode::hard); },
    .succeeded =
        [](const TempRepo& repo) {
          resetDone(repo);
          // "a" is not in the target commit, so a hard reset removes it from disk as well.
          EXPECT_FALSE(std::filesystem::exists(repo.path("a")));
          // The untracked file is the one remaining difference.
          EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? u\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
    .bestEffortRuns = {24},
};

// "a" committed on main, "side" adds "s"; main then changes "a" again. The tree is clean.
void pickable(const TempRepo& repo) {
  repo.commitFile("a", "a committed\n", "base");
  // Branched before main's second commit, so the two histories diverge and picking "side" has to
  // create a new commit. They change different files, so it applies without a conflict.
  repo.branch("side");
  repo.checkout("side");
  repo.commitFile("s", "side\n", "side");
  repo.checkout("main");
  repo.commitFile("a", "a again\n", "main");
}

Call commitActionCall(const TempRepo& repo, CommitAction action, const std::string& revision) {
  // The target and the expected head are separate: they coincide when HEAD is reverted and differ
  // when "side" is picked.
  const Commit target = commitOf(repo, revision);
  return [root = repo.root(), target, head = repo.head(), action](GitService& s, std::stop_token t) {
    s.commitAction(root, target,
                   GitService::CommitActionRequest{.action = action, .expectedHead = head, .expectedBranch = "main"},
                   t);
  };
}

const Row kRevert{
    .name = "revert",
    .runs = 10,
    .prepare =
        [](const TempRepo& repo) {
          pickable(repo);
          return commitActionCall(repo, CommitAction::revert, "HEAD");
        },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.read("a"), "a committed\n");
          // Base, main's second commit and the revert: a revert adds a commit and removes none.
          EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "3\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

const Row kCherryPick{
    .name = "cherryPick",
    .runs = 10,
    .prepare =
        [](const TempRepo& repo) {
          pickable(repo);
          // The name resolves to the tip of "side", the commit that adds "s".
          return commitActionCall(repo, CommitAction::cherryPick, "side");
        },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.read("s"), "side\n");
          // Base, main's second commit and the picked one; the original stays on "side" and is not
          // counted.
          EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "3\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

VELL_FAULT_ROWS(CommitAction, kResetSoft, kResetMixed, kResetHard, kRevert, kCherryPick);

}  // namespace
}  // namespace vell::test::faults
