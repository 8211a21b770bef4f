// Rows of the fault table: staging, unstaging and committing.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

using namespace std::string_literals;

// Fault-table rows that run GitService's staging, unstaging and commit calls on a temporary
// repository. A row's prepare builds the repository state and returns the call to run later, and
// succeeded then reads index, history and files back through git. The calls capture root or
// snapshot by value, so they do not depend on prepare's locals. stagedList returns NUL-separated
// status and path pairs, so expected lists need the s suffix: a plain literal would end at its
// first NUL.
std::string stagedList(const TempRepo& repo) { return repo.git({"diff", "--cached", "--name-status", "-z"}); }

const Row kStage{
    .name = "stage",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      // Leaves a already staged: the call names only b and u, yet the expected list also holds a.
      addChanges(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) { s.stage(root, {"b", "u"}, true, t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(stagedList(repo), "M\0a\0M\0b\0A\0u\0"s); },
    .refusingLocks = {Lock::index},
};

const Row kUnstage{
    .name = "unstage",
    .runs = 4,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) { s.stage(root, {"a"}, false, t); };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(stagedList(repo), "");
          // Unstaging may change only the index, so the file keeps the content that had been
          // staged.
          EXPECT_EQ(repo.read("a"), "a staged\n");
        },
    .refusingLocks = {Lock::index},
};

const Row kUnstageUnborn{
    .name = "unstageUnborn",
    .runs = 4,
    .prepare = [](const TempRepo& repo) -> Call {
      addUnbornChanges(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) { s.stage(root, {"a"}, false, t); };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // With no commit to compare against, success means an index without entries.
          EXPECT_EQ(repo.git({"ls-files"}), "");
          EXPECT_EQ(repo.read("a"), "a staged\n");
        },
    .refusingLocks = {Lock::index},
};

const Row kStageAll{
    .name = "stageAll",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      // Adds a deletion, so that staging everything must also record a D entry.
      repo.remove("dir/c");
      return [root = repo.root()](GitService& s, std::stop_token t) { s.stageAll(root, true, t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(stagedList(repo), "M\0a\0M\0b\0D\0dir/c\0A\0u\0"s); },
    .refusingLocks = {Lock::index},
};

const Row kUnstageAll{
    .name = "unstageAll",
    .runs = 4,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      // Stages b and u as well, so the call has more than a to take out.
      repo.git({"add", "--all"});
      return [root = repo.root()](GitService& s, std::stop_token t) { s.stageAll(root, false, t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(stagedList(repo), ""); },
    .refusingLocks = {Lock::index},
};

// The snapshot is taken while preparing, with the real git, so that only the commit's runs count.
Call commitCall(const TempRepo& repo) {
  // This service lives only until commitCall returns; the call keeps its own copy of the snapshot.
  // The changes must be staged before this point, or the snapshot would miss them.
  GitService reader{std::string(kRealGit)};
  const IndexSnapshot snapshot = reader.indexSnapshot(repo.root());
  return [snapshot](GitService& s, std::stop_token t) {
    s.commit(snapshot, CommitMessage{.subject = "Commit the staged change", .body = "With a body."}, t);
  };
}

void committed(const TempRepo& repo) {
  // The message ends with one line feed and git log adds another, hence two at the end.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Commit the staged change\n\nWith a body.\n\n");
  EXPECT_EQ(repo.git({"show", "HEAD:a"}), "a staged\n");
  EXPECT_EQ(stagedList(repo), "");
  // The commit takes the index, not the work tree, so b's unstaged edit survives.
  EXPECT_EQ(repo.read("b"), "b unstaged\n");
}

const Row kCommit{
    .name = "commit",
    .runs = 7,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      return commitCall(repo);
    },
    .succeeded = committed,
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

const Row kFirstCommit{
    .name = "firstCommit",
    .runs = 7,
    .prepare = [](const TempRepo& repo) -> Call {
      addUnbornChanges(repo);
      return commitCall(repo);
    },
    .succeeded =
        [](const TempRepo& repo) {
          // A count of 1 shows that the new commit has no parent.
          EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "1\n");
          EXPECT_EQ(repo.git({"show", "HEAD:a"}), "a staged\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

VELL_FAULT_ROWS(Staging, kStage, kUnstage, kUnstageUnborn, kStageAll, kUnstageAll, kCommit, kFirstCommit);

}  // namespace
}  // namespace vell::test::faults
