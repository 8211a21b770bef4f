// Rows of the fault table: checkout with the stash, discard and Trash resolutions, and creating,
// applying and dropping stashes.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/model/ref_names.hpp"
#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

using namespace std::string_literals;

// The changes of addChanges() and a branch "feature" beside main, with a context prepared by the real
// git, so that only the checkout's runs count.
Call checkoutCall(const TempRepo& repo, CheckoutResolution resolution) {
  // Comes before the branch is made, because `git branch` needs a commit to start from.
  addChanges(repo);
  repo.git({"branch", "feature"});
  // "feature" is made at HEAD and shares main's commit, so repo.head() is its oid. Both branches
  // have the same files; what happens to the changed ones is thus due to the resolution and not to
  // the switch.
  const GitRef target{.fullName = branchRef("feature"),
                      .name = "feature",
                      .oid = repo.head(),
                      .kind = RefKind::local,
                      .upstream = "",
                      .peeledOID = std::nullopt,
                      .upstreamRef = std::nullopt};
  GitService reader{std::string(kRealGit)};
  const CheckoutContext context = reader.prepareCheckout(repo.root(), target);
  // Context and resolution are captured by value, as both locals end with this function while the
  // call runs later.
  return [context, resolution](GitService& s, std::stop_token t) { s.checkout(context, resolution, t); };
}

void switchedWithTrackedChangesGone(const TempRepo& repo) {
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "feature\n");
  EXPECT_EQ(repo.read("a"), "a committed\n");
  EXPECT_EQ(repo.read("b"), "b committed\n");
  // With the file contents above, this covers both halves: "a" and "b" are back to their committed
  // text, and nothing is left staged.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

std::string stashMessages(const TempRepo& repo) { return repo.git({"stash", "list", "--format=%gs"}); }

const Row kCheckoutStash{
    .name = "checkoutStash",
    .runs = 27,
    .prepare = [](const TempRepo& repo) { return checkoutCall(repo, StashResolution{}); },
    .succeeded =
        [](const TempRepo& repo) {
          switchedWithTrackedChangesGone(repo);
          // The subject starts with "On main: ", which is 9 characters, so the label has to begin
          // at offset 9. That also shows the stash was made while main was still checked out.
          EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}).find("Vell-checkout-"), 9U);
          // The discarded text must be readable from the stash, and from the newest entry.
          EXPECT_EQ(repo.git({"show", "stash@{0}:a"}), "a staged\n");
          // This resolution leaves the untracked file in place.
          EXPECT_EQ(repo.read("u"), "u untracked\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

// Differs from checkoutTrash only in the trashUntracked flag: here it keeps its default and "u"
// has to survive.
const Row kCheckoutDiscard{
    .name = "checkoutDiscard",
    .runs = 32,
    .prepare = [](const TempRepo& repo) { return checkoutCall(repo, DiscardResolution{}); },
    .succeeded =
        [](const TempRepo& repo) {
          switchedWithTrackedChangesGone(repo);
          EXPECT_EQ(repo.read("u"), "u untracked\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

const Row kCheckoutTrash{
    .name = "checkoutTrash",
    .runs = 32,
    .prepare = [](const TempRepo& repo) { return checkoutCall(repo, DiscardResolution{.trashUntracked = true}); },
    .succeeded =
        [](const TempRepo& repo) {
          switchedWithTrackedChangesGone(repo);
          // The file has left the worktree. gather() also hashes the Trash, so after a failed call
          // its content counts as found in either place.
          EXPECT_FALSE(std::filesystem::exists(repo.path("u")));
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
};

const Row kStashCreate{
    .name = "stashCreate",
    .runs = 9,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      return [root = repo.root(), head = repo.head()](GitService& s, std::stop_token t) {
        s.createStash(root, {.message = "saved", .expectedHead = head, .expectedBranch = "main"}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // An exact match, so there is one stash and no second one from a repeated attempt.
          EXPECT_EQ(stashMessages(repo), "On main: saved\n");
          EXPECT_EQ(repo.read("b"), "b committed\n");
          EXPECT_EQ(repo.read("u"), "u untracked\n");
        },
    .refusingLocks = {Lock::index, Lock::head, Lock::branchRef},
    .stashIsTheResult = true,
};

// A stash of addChanges() made by the real git; the worktree keeps only the untracked file.
StashEntry pushedStash(const TempRepo& repo) {
  addChanges(repo);
  // Without `-u`, git leaves untracked files alone, so "u" stays in the worktree.
  repo.git({"stash", "push", "-q"});
  GitService reader{std::string(kRealGit)};
  // The list holds just the stash pushed above; at(0) throws if it is empty, which ends the
  // preparation instead of running the row on nothing.
  return reader.stashes(repo.root()).at(0);
}

const Row kStashApply{
    .name = "stashApply",
    .runs = 11,
    .prepare = [](const TempRepo& repo) -> Call {
      return [root = repo.root(), stash = pushedStash(repo)](GitService& s, std::stop_token t) {
        s.applyStash(root, stash, {.dropAfter = true, .restoreIndex = true}, t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          // The first column is the index, the second the worktree: "M  a" is staged, " M b" is
          // not. Only restoreIndex brings that split back; without it "a" would come back
          // unstaged, as " M a".
          EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a\n M b\n?? u\n");
          // Empty because of dropAfter: the entry goes once it has been applied.
          EXPECT_EQ(stashMessages(repo), "");
        },
    .refusingLocks = {Lock::index},
};

// Starts from the same pushed stash as stashApply, but only removes the entry and lists no
// refusing locks.
const Row kStashDrop{
    .name = "stashDrop",
    .runs = 3,
    .prepare = [](const TempRepo& repo) -> Call {
      return [root = repo.root(), stash = pushedStash(repo)](GitService& s, std::stop_token t) {
        s.dropStash(root, stash, t);
      };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(stashMessages(repo), ""); },
};

// Each row above has to be named here to reach the harness.
VELL_FAULT_ROWS(Checkout, kCheckoutStash, kCheckoutDiscard, kCheckoutTrash, kStashCreate, kStashApply, kStashDrop);

}  // namespace
}  // namespace vell::test::faults
