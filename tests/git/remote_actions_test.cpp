// The quick remote actions in real repositories: the exact git run of fetch, push and stash, git's own
// texts when they fail, the refusals before a stash or pull that a held ref lock would break half-way,
// and the quick pull's fixed options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "tests/git/held_ref_locks.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::TempRepo;
using test::vellErrorText;

// An upstream repository and a clone of it whose main tracks origin/main.
class RemoteActionsTest : public testing::Test {
 protected:
  // Reads off the runs recorded so far, so that the first newRuns() in a test returns just the
  // runs the test itself caused.
  RemoteActionsTest() { observed.newRuns(); }
  void act(RemoteAction action) { observed.service.remote(repo.root(), action); }
  std::string status() const { return repo.git({"status", "--porcelain", "--untracked-files=all"}); }

  // These four members depend on their order, because C++ initialises members as declared. The
  // commit must exist before the clone, or the clone would have no main and no origin/main, and
  // the observed service needs the finished clone. In a new test repo's HEAD and origin/main
  // therefore both stand at first.
  TempRepo upstream;
  std::string first = upstream.commitFile("a.txt", "a\n");
  TempRepo repo = upstream.clone("clone");
  test::ObservedService observed{repo};
};

TEST_F(RemoteActionsTest, StashSavesEverythingTrackedUnderTheFixedMessage) {
  repo.write("a.txt", "edited\n");
  repo.write("new.txt", "untracked\n");
  act(RemoteAction::stash);
  // The full records are read here rather than newRuns(), because the leading --literal-pathspecs
  // shows in a run's arguments but is left out of operation().
  const auto runs = observed.shim.runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().arguments.front(), "--literal-pathspecs");
  EXPECT_EQ(runs.back().operation(), (std::vector<std::string>{"stash", "push", "-m", "Vell: saved local changes"}));
  EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: Vell: saved local changes\n");
  // The edit to a.txt is gone from the worktree, while new.txt stays, because a stash push without
  // an untracked option leaves untracked files alone.
  EXPECT_EQ(status(), "?? new.txt\n");

  // Nothing to save: git says so and exits 0, which is success.
  repo.remove("new.txt");
  EXPECT_EQ(vellErrorText([&] { act(RemoteAction::stash); }), "<no error>");
  // Still one entry: the second action must not add an empty stash or replace the first.
  EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: Vell: saved local changes\n");
}

TEST_F(RemoteActionsTest, HeldRefLocksAreRefusedBeforeAStashOrPullChangesAnything) {
  // Gives the pull something to fetch. Without this commit an unmoved origin/main below would
  // prove nothing.
  upstream.commitFile("b.txt", "b\n");
  for (const test::HeldRefLock& entry : test::kHeldRefLocks) {
    // Written again in each round, because the checkout further down restores a.txt before the
    // pull is tried.
    repo.write("a.txt", "edited\n");
    repo.write(std::string(".git/") + entry.lock, "held\n");
    EXPECT_EQ(vellErrorText([&] { act(RemoteAction::stash); }), entry.error);
    EXPECT_EQ(repo.git({"stash", "list"}), "");
    // The edit is still in the worktree, so the refusal came before git could save and revert it.
    EXPECT_EQ(status(), " M a.txt\n");

    // A pull refuses a dirty worktree with a different text, so the edit is reverted first and the
    // held lock is the one reason left.
    repo.git({"checkout", "--", "a.txt"});
    EXPECT_EQ(vellErrorText([&] { act(RemoteAction::pull); }), entry.error);
    // rev-parse prints one id a line, so first appears twice: neither the branch nor the tracking
    // ref has moved to the new upstream commit.
    EXPECT_EQ(repo.git({"rev-parse", "HEAD", "refs/remotes/origin/main"}), first + "\n" + first + "\n");
    EXPECT_EQ(status(), "");
    // The lock belongs to someone else and must survive both refusals with its content unchanged.
    // The test then removes it itself, so that the next round meets a single lock.
    EXPECT_EQ(repo.read(std::string(".git/") + entry.lock), "held\n");
    repo.remove(std::string(".git/") + entry.lock);
  }
  // Covers the runs of all rounds together. Checks that merely read may run, but neither the
  // saving nor the fetching command may start.
  for (const std::string& run : observed.newRuns()) {
    EXPECT_FALSE(run.starts_with("stash push") || run.starts_with("fetch")) << run;
  }
}

TEST_F(RemoteActionsTest, FetchAndPushRunGitsDefaultsAndFailWithGitsText) {
  const std::string pushed = upstream.commitFile("b.txt", "b\n");
  act(RemoteAction::fetch);
  EXPECT_EQ(observed.newRuns(), (std::vector<std::string>{"fetch --all"}));
  // The fetch moves origin/main to the new commit and leaves the checked-out branch at first.
  EXPECT_EQ(repo.git({"rev-parse", "refs/remotes/origin/main", "HEAD"}), pushed + "\n" + first + "\n");

  // With this second remote, fetch --all still reaches origin but fails on bad, and that one
  // failure must fail the whole action.
  repo.git({"remote", "add", "bad", "/nonexistent/vell-remote"});
  EXPECT_EQ(vellErrorText([&] { act(RemoteAction::fetch); }),
            "fatal: '/nonexistent/vell-remote' does not appear to be a git repository\n"
            "fatal: Could not read from remote repository.\n"
            "\n"
            "Please make sure you have the correct access rights\n"
            "and the repository exists.\n"
            "error: could not fetch bad");

  // A new local branch without an upstream makes a plain push fail.
  repo.git({"switch", "-q", "-c", "feature"});
  // Drops the runs of the failed fetch, so that the comparison after the push sees the push alone.
  observed.newRuns();
  EXPECT_EQ(vellErrorText([&] { act(RemoteAction::push); }),
            "fatal: The current branch feature has no upstream branch.\n"
            "To push the current branch and set the remote as upstream, use\n"
            "\n"
            "    git push --set-upstream origin feature\n"
            "\n"
            "To have this happen automatically for branches without a tracking\n"
            "upstream, see 'push.autoSetupRemote' in 'git help config'.");
  // One run and no second attempt: the action must not set an upstream by itself.
  EXPECT_EQ(observed.newRuns(), (std::vector<std::string>{"push"}));
}

TEST_F(RemoteActionsTest, PushSendsTheCurrentBranchToItsUpstream) {
  // The push needs a bare target, since git by default refuses to update the checked-out branch of
  // a repository with a worktree, as upstream is.
  const std::string bare = upstream.bareClone("shared.git");
  TempRepo pusher = upstream.clone("pusher");
  pusher.git({"remote", "set-url", "origin", bare});
  pusher.git({"fetch", "-q", "origin"});
  const std::string made = pusher.commitFile("c.txt", "c\n");
  // The fixture's service watches repo, so the pusher gets a service of its own.
  test::ObservedService service{pusher};
  service.service.remote(pusher.root(), RemoteAction::push);
  // Asks the bare repository directly, because the pusher's own origin/main would not prove that
  // the commit arrived.
  EXPECT_EQ(pusher.git({"--git-dir", bare, "rev-parse", "main"}), made + "\n");
}

TEST_F(RemoteActionsTest, QuickPullFastForwardsWithTagsAndWithoutPruning) {
  const std::string pushed = upstream.commitFile("b.txt", "b\n");
  upstream.tag("v2");
  act(RemoteAction::pull);
  EXPECT_EQ(repo.head(), pushed);
  EXPECT_EQ(repo.git({"rev-parse", "v2"}), pushed + "\n");
  // Without this flag the loop would also pass if no fetch had run at all.
  bool fetched = false;
  for (const std::string& run : observed.newRuns()) {
    if (!run.starts_with("fetch")) continue;
    fetched = true;
    // The whole line is compared because the options guard against the user's configuration: the
    // empty --refmap= leaves the written refspec as the sole mapping, and the --no-prune options
    // keep refs that are gone upstream.
    EXPECT_EQ(run,
              "fetch --atomic --no-recurse-submodules --no-prune-tags --no-prune --tags --refmap= -- origin "
              "+refs/heads/main:refs/remotes/origin/main");
  }
  EXPECT_TRUE(fetched);
}

TEST_F(RemoteActionsTest, QuickPullRefusals) {
  struct Case {
    const char* name;
    // Git commands run in the clone in this order, one argument list a command.
    std::vector<std::vector<std::string>> edits;
    std::string file;  // written into the worktree first, when not empty
    std::string error;
    // Tells whether the refusal comes after a fetch. A dirty worktree or a detached HEAD is seen
    // beforehand, but a divergence shows only once the new upstream commit is here.
    bool fetches;
  };
  const std::vector<Case> cases{
      {"untracked file", {}, "new.txt", "工作树有未提交改动，请先提交或贮藏。尚未 Fetch。", false},
      {"detached HEAD", {{"switch", "-q", "--detach"}}, "", "Detached HEAD 无法 Pull，请先检出本地分支。", false},
      {"diverged",
       {{"commit", "-q", "--allow-empty", "-m", "local"}},
       "",
       "分支已分叉，请选择 Merge 或 Rebase。",
       true},
  };
  upstream.commitFile("b.txt", "b\n");
  int index = 0;
  for (const Case& entry : cases) {
    // The index makes both names unique: the first case clones into quick-0 and, the index now
    // being 1, commits c1.txt upstream.
    TempRepo fresh = upstream.clone("quick-" + std::to_string(index++));
    // The clone is already up to date: one commit more upstream makes the pull fetch something.
    for (const auto& edit : entry.edits) fresh.git(edit);
    if (!entry.file.empty()) fresh.write(entry.file, "x\n");
    upstream.commitFile("c" + std::to_string(index) + ".txt", "c\n");
    // Taken after the edits, so that a case's own local commit does not count as a change made by
    // the pull.
    const std::string before = fresh.git({"rev-parse", "HEAD", "refs/remotes/origin/main"});
    test::ObservedService service{fresh};
    EXPECT_EQ(vellErrorText([&] { service.service.remote(fresh.root(), RemoteAction::pull); }), entry.error)
        << entry.name;
    EXPECT_EQ(service.shim.anyRunStartsWith("fetch"), entry.fetches) << entry.name;
    if (!entry.fetches) {
      EXPECT_EQ(fresh.git({"rev-parse", "HEAD", "refs/remotes/origin/main"}), before) << entry.name;
    }
  }
}

}  // namespace
}  // namespace vell
