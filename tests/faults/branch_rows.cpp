// Rows of the fault table: creating, renaming and deleting branches, creating worktrees and saving the
// commit identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

// The branch's configuration section ("branch.<branch>.*"), as `config --get-regexp` lists it.
std::string sectionOf(const TempRepo& repo, const std::string& branch) {
  // Goes through run() because `config --get-regexp` exits with 1 when no key matches: a branch
  // without a section then gives "", which the rename and delete rows compare with. The escaped
  // dot at the end keeps "topic" from also matching "topic2". The name is put into the pattern as
  // it is, so pass names without regex characters.
  return repo.run({"config", "--get-regexp", "^branch\\." + branch + "\\."}).output;
}

// A tracking section for `branch`, as a branch made from a remote-tracking one has; a change of the
// ref that git cannot follow in the configuration leaves it stale or missing.
void track(const TempRepo& repo, const std::string& branch) {
  // Written straight into the configuration, with no check that "origin" or the merge ref exists;
  // addFeature() and the delete row add no such remote.
  repo.git({"config", "branch." + branch + ".remote", "origin"});
  repo.git({"config", "branch." + branch + ".merge", "refs/heads/" + branch});
}

// addChanges(), the remote "origin" and its branch refs/remotes/origin/main at HEAD.
void addOrigin(const TempRepo& repo) {
  // Has to come first: it makes the commit that HEAD needs to resolve to in the update-ref below.
  addChanges(repo);
  // The URL is the repository itself, so nothing outside it is involved. `remote add` also writes
  // the fetch refspec, by which git maps refs/remotes/origin/main back to remote "origin" and
  // branch refs/heads/main when it sets up tracking.
  repo.git({"remote", "add", "origin", repo.root()});
  // Sets the remote-tracking ref without a fetch, so its tip equals HEAD and the rows can compare
  // new branches with repo.head().
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
}

// addChanges() and a tracking branch "feature" one commit ahead of main, made without moving HEAD or
// the index.
std::string addFeature(const TempRepo& repo) {
  addChanges(repo);
  // The output is 40 hex digits and a newline; substr drops the newline.
  const std::string tree = repo.git({"rev-parse", "HEAD^{tree}"}).substr(0, 40);
  // The commit reuses HEAD's tree and has HEAD as its parent, so it changes no file yet is not
  // contained in main. That makes "feature" an unmerged branch, which git deletes only by force.
  const std::string commit = repo.git({"commit-tree", "-p", "HEAD", "-m", "feature", tree}).substr(0, 40);
  repo.git({"update-ref", "refs/heads/feature", commit});
  track(repo, "feature");
  return commit;
}

// Covers a branch creation that writes both a ref and configuration, so a fault can fall between
// the two.
const Row kCreateBranch{
    .name = "createBranch",
    .runs = 8,
    .prepare = [](const TempRepo& repo) -> Call {
      // From a remote-tracking branch, so that git writes tracking keys after the ref.
      addOrigin(repo);
      // The root and head are copied into the call while the repository is still untouched. The
      // expected head is therefore the one from before the fault, whatever the call has done by
      // then.
      return [root = repo.root(), head = repo.head()](GitService& s, std::stop_token t) {
        s.createBranch(
            root, {.name = "topic", .from = "refs/remotes/origin/main", .expectedHead = head, .expectedBranch = "main"},
            t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // origin/main was placed at HEAD, so the new branch has to stand there too.
          EXPECT_EQ(repo.tipOf("refs/heads/topic"), repo.head());
          // The merge key names the branch on the remote, refs/heads/main, and not "topic".
          // Comparing the whole listing also catches a missing, repeated or extra key.
          EXPECT_EQ(sectionOf(repo, "topic"), "branch.topic.remote origin\nbranch.topic.merge refs/heads/main\n");
        },
    .refusingLocks = {Lock::config},
};

// Unlike createBranch, this call takes the remote branch as a whole GitRef, and passes neither an
// expected head nor an expected branch.
const Row kCreateTrackingBranch{
    .name = "createTrackingBranch",
    .runs = 5,
    .prepare = [](const TempRepo& repo) -> Call {
      addOrigin(repo);
      // Filled in by hand to match what addOrigin() set up; the oid is right only because
      // origin/main is at HEAD.
      const GitRef remote{.fullName = "refs/remotes/origin/main",
                          .name = "origin/main",
                          .oid = repo.head(),
                          .kind = RefKind::remote,
                          .upstream = "",
                          .peeledOID = std::nullopt,
                          .upstreamRef = std::nullopt};
      return [root = repo.root(), remote](GitService& s, std::stop_token t) {
        // The local name differs from the remote's "main", so the merge key checked below shows
        // which of the two names was written.
        s.createTrackingBranch(root, "local", remote, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.tipOf("refs/heads/local"), repo.head());
          EXPECT_EQ(repo.git({"config", "branch.local.merge"}), "refs/heads/main\n");
        },
    .refusingLocks = {Lock::config},
};

const Row kRenameBranch{
    .name = "renameBranch",
    .runs = 5,
    .prepare = [](const TempRepo& repo) -> Call {
      // The tip is kept because the call passes it as expectedOID; "feature" is one commit ahead,
      // so repo.head() would be the wrong value.
      const std::string feature = addFeature(repo);
      return [root = repo.root(), feature](GitService& s, std::stop_token t) {
        s.renameBranch(root, {.oldName = "feature", .newName = "renamed", .expectedOID = feature}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // The old ref has to be gone and the new one present; either alone would also fit a
          // rename that stopped halfway.
          EXPECT_EQ(repo.tipOf("refs/heads/feature"), "");
          EXPECT_NE(repo.tipOf("refs/heads/renamed"), "");
          EXPECT_EQ(sectionOf(repo, "feature"), "");
          // The section moves to the new name with its values unchanged: merge still says
          // refs/heads/feature, since a local rename does not rename the branch on the remote.
          EXPECT_EQ(sectionOf(repo, "renamed"),
                    "branch.renamed.remote origin\nbranch.renamed.merge refs/heads/feature\n");
        },
    .refusingLocks = {Lock::config},
};

// The branch is the one HEAD points to, so the rename also has to repoint HEAD. This row therefore
// lists the head and branchRef locks, which renameBranch does not.
const Row kRenameCurrentBranch{
    .name = "renameCurrentBranch",
    .runs = 5,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      return [root = repo.root(), head = repo.head()](GitService& s, std::stop_token t) {
        s.renameBranch(root, {.oldName = "main", .newName = "trunk", .expectedOID = head}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // Reads the symbolic target and not the commit, which is the same before and after the
          // rename and would prove nothing.
          EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/trunk\n");
        },
    .refusingLocks = {Lock::head, Lock::config, Lock::branchRef},
};

const Row kDeleteBranch{
    .name = "deleteBranch",
    .runs = 7,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      // Made at HEAD, so it is fully merged and `force = false` is enough; the expected oid is
      // simply the head.
      repo.branch("merged");
      track(repo, "merged");
      return [root = repo.root(), head = repo.head()](GitService& s, std::stop_token t) {
        s.deleteBranch(root, {.name = "merged", .force = false, .expectedOID = head}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.tipOf("refs/heads/merged"), "");
          // Deleting the ref and removing the section are separate effects, so a section left
          // behind has to be looked for on its own.
          EXPECT_EQ(sectionOf(repo, "merged"), "");
        },
    .refusingLocks = {Lock::config},
};

// The unmerged counterpart of deleteBranch: the commit made by addFeature() is in no other branch,
// so the deletion has to be forced.
const Row kForceDeleteBranch{
    .name = "forceDeleteBranch",
    .runs = 7,
    .prepare = [](const TempRepo& repo) -> Call {
      const std::string feature = addFeature(repo);
      return [root = repo.root(), feature](GitService& s, std::stop_token t) {
        s.deleteBranch(root, {.name = "feature", .force = true, .expectedOID = feature}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.tipOf("refs/heads/feature"), "");
          EXPECT_EQ(sectionOf(repo, "feature"), "");
        },
    .refusingLocks = {Lock::config},
};

const Row kCreateWorktree{
    .name = "createWorktree",
    .runs = 8,
    .prepare = [](const TempRepo& repo) -> Call {
      // From a remote-tracking branch: git makes the branch, writes its tracking keys, then the worktree.
      addOrigin(repo);
      // Destination and expected state are fixed before the fault, as in the other rows.
      return [root = repo.root(), head = repo.head(), destination = repo.dir().path("wt")](GitService& s,
                                                                                           std::stop_token t) {
        s.createWorktree(root,
                         {.name = "topic",
                          .destination = destination,
                          .from = "refs/remotes/origin/main",
                          .expectedHead = head,
                          .expectedBranch = "main"},
                         t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // Checked in the order of the work: the branch, its tracking keys, then a committed file
          // in the new directory. The last one shows that the files were checked out, and not
          // merely that the directory was made.
          EXPECT_EQ(repo.tipOf("refs/heads/topic"), repo.head());
          EXPECT_EQ(sectionOf(repo, "topic"), "branch.topic.remote origin\nbranch.topic.merge refs/heads/main\n");
          EXPECT_TRUE(std::filesystem::exists(repo.dir().path("wt/dir/c")));
        },
    .refusingLocks = {Lock::config},
};

const Row kSaveCommitIdentity{
    .name = "saveCommitIdentity",
    .runs = 6,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) {
        // The second identity is the one to be stored; the check below looks for exactly these
        // values.
        s.saveCommitIdentity(root, {.name = "Vell Test", .email = "test@vell.invalid"},
                             {.name = "Saved Name", .email = "saved@vell.invalid"}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // `--local` reads only the repository's own configuration, so a user-wide identity
          // cannot satisfy the check.
          EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "Saved Name\n");
          EXPECT_EQ(repo.git({"config", "--local", "user.email"}), "saved@vell.invalid\n");
        },
    .refusingLocks = {Lock::config},
};

// The rows are local to this file, so this list is the only way they reach the harness: a new row
// has to be added here as well.
VELL_FAULT_ROWS(Branches, kCreateBranch, kCreateTrackingBranch, kRenameBranch, kRenameCurrentBranch, kDeleteBranch,
                kForceDeleteBranch, kCreateWorktree, kSaveCommitIdentity);

}  // namespace
}  // namespace vell::test::faults
