// The automatic update and the upstream pull in real repositories: what the client expected, the
// fetch-only branch, behind, equal and diverged branches, local changes, held ref locks, and the
// fast-forward decision handed back by the upstream pull.
#include <gtest/gtest.h>

#include <string>
#include <variant>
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

// Drives automaticPull and pullFromUpstream on a real clone that is one commit behind its
// upstream, then checks refs, files and the git command lines that ran. The ids first and pushed
// name the clone's starting commit and the upstream's newer one, so comparing refs() with them
// tells a refusal before the fetch (first, first), a fetch alone (first, pushed) and a
// fast-forward (pushed, pushed) apart. Some tests step in through observed.onRun, between the
// fetch and the integration.
constexpr const char* kFetchWithTags =
    "fetch --atomic --no-recurse-submodules --no-prune-tags --no-prune --tags --refmap= -- origin "
    "+refs/heads/main:refs/remotes/origin/main";
// Differs from kFetchWithTags only in --no-tags, so comparing whole lines shows which kind of
// fetch was chosen. The empty --refmap= keeps the clone's configured refspecs from updating
// further refs.
constexpr const char* kFetchWithoutTags =
    "fetch --atomic --no-recurse-submodules --no-prune-tags --no-prune --no-tags --refmap= -- origin "
    "+refs/heads/main:refs/remotes/origin/main";

// An upstream repository and a clone of it whose main tracks origin/main; the upstream then gets one
// commit more, so the clone is behind.
class AutomaticUpdateTest : public testing::Test {
 protected:
  // Members are initialized before this body runs; dropping the runs noted so far lets fetches()
  // start from the test's own calls.
  AutomaticUpdateTest() { observed.newRuns(); }
  GitService& service() { return observed.service; }
  // Plays a client that last saw main at first. A test that moves HEAD and still expects to get
  // past that check must call automaticPull with the new id.
  AutomaticUpdate update() { return service().automaticPull(repo.root(), first, "main"); }
  // Gives HEAD on the first line and the remote-tracking ref on the second.
  std::string refs() const { return repo.git({"rev-parse", "HEAD", "refs/remotes/origin/main"}); }
  std::string status() const { return repo.git({"status", "--porcelain", "--untracked-files=all"}); }
  // Takes the runs from newRuns(), so a later call reports only what ran after this one.
  std::vector<std::string> fetches() {
    std::vector<std::string> found;
    for (const std::string& run : observed.newRuns()) {
      if (run.starts_with("fetch")) found.push_back(run);
    }
    return found;
  }

  // Declaration order matters from here on: first must exist before the clone is made, pushed must
  // come after it so that the clone lacks it, and observed needs a finished repo.
  TempRepo upstream;
  std::string first = upstream.commitFile("a.txt", "a\n");
  TempRepo repo = upstream.clone("clone");
  std::string pushed = upstream.commitFile("b.txt", "b\n");
  test::ObservedService observed{repo};
};

TEST_F(AutomaticUpdateTest, StopsWhenHeadOrTheBranchIsNotWhatTheClientSaw) {
  // The new branch still points at first, so only the branch name is wrong here; the commit on
  // main below gives the opposite case, right branch and wrong HEAD.
  repo.git({"switch", "-q", "-c", "other"});
  EXPECT_EQ(vellErrorText([&] { update(); }), "当前分支或 HEAD 已变化，自动更新已停止。");
  repo.git({"switch", "-q", "main"});
  repo.commitFile("c.txt", "c\n");
  EXPECT_EQ(vellErrorText([&] { update(); }), "HEAD 已被其他操作修改，请刷新后重试。");
  EXPECT_EQ(fetches(), std::vector<std::string>{});
}

TEST_F(AutomaticUpdateTest, AFetchOnlyBranchIsFetchedWithoutTagsAndLeftAlone) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> back;  // back to the first commit, marked fetch-only or not
  };
  // Both cases bring main back to first. The first uses update-ref, which leaves no reset entry in
  // the reflog, and sets the key by hand; the second leaves the reset entry but sets no key.
  const std::vector<Case> cases{
      {"key",
       {{"update-ref", "refs/heads/main", first},
        {"read-tree", "-u", "--reset", "HEAD"},
        {"config", "branch.main.vellFetchOnly", "true"}}},
      {"reset in the reflog", {{"reset", "-q", "--hard", first}}},
  };
  upstream.tag("v2");
  int index = 0;
  for (const Case& entry : cases) {
    // This clone is made after the second upstream commit, so unlike the fixture's repo it starts
    // at pushed and has to be moved back.
    TempRepo fresh = upstream.clone("fetch-only-" + std::to_string(index++));
    // Puts the tracking ref behind as well; otherwise it would already equal pushed and prove
    // nothing about the fetch.
    fresh.git({"update-ref", "refs/remotes/origin/main", first});
    // The clone brought the tag along. With it gone, its absence after the update shows that no
    // tags were fetched.
    fresh.git({"tag", "-d", "v2"});
    for (const auto& edit : entry.back) fresh.git(edit);
    // Edits like these make an ordinary branch skip the update, but a fetch-only branch is still
    // fetched and must keep them.
    fresh.write("a.txt", "edited\n");
    fresh.write("new.txt", "untracked\n");
    const std::string status = fresh.git({"status", "--porcelain", "--untracked-files=all"});
    test::ObservedService observer{fresh};
    EXPECT_EQ(observer.service.automaticPull(fresh.root(), first, "main"), AutomaticUpdate::fetch) << entry.name;
    EXPECT_EQ(fresh.git({"rev-parse", "HEAD", "refs/remotes/origin/main"}), first + "\n" + pushed + "\n") << entry.name;
    EXPECT_EQ(fresh.git({"status", "--porcelain", "--untracked-files=all"}), status) << entry.name;
    EXPECT_EQ(fresh.run({"rev-parse", "-q", "--verify", "refs/tags/v2"}).status, 1) << entry.name;
    // In the reflog case no edit above set this key, so the update itself must have written it.
    EXPECT_EQ(fresh.git({"config", "--local", "branch.main.vellFetchOnly"}), "true\n") << entry.name;
    std::vector<std::string> fetched;
    for (const auto& run : observer.shim.runs()) {
      if (run.line().starts_with("fetch")) {
        fetched.push_back(run.line());
        // A helper that exits with failure makes a password request fail at once instead of
        // waiting for input.
        EXPECT_EQ(run.environment.at("GIT_ASKPASS"), "/usr/bin/false");
      }
    }
    EXPECT_EQ(fetched, std::vector<std::string>{kFetchWithoutTags}) << entry.name;
  }
}

TEST_F(AutomaticUpdateTest, ABranchBehindIsFastForwardedAndAnEqualOneIsLeft) {
  upstream.tag("v2");
  EXPECT_EQ(update(), AutomaticUpdate::pull);
  EXPECT_EQ(refs(), pushed + "\n" + pushed + "\n");
  EXPECT_EQ(repo.git({"rev-parse", "v2"}), pushed + "\n");
  EXPECT_EQ(fetches(), std::vector<std::string>{kFetchWithTags});

  // HEAD is now pushed, so that id is passed as the expected one. Nothing is left to integrate,
  // yet the result is still pull.
  EXPECT_EQ(service().automaticPull(repo.root(), pushed, "main"), AutomaticUpdate::pull);
  EXPECT_EQ(refs(), pushed + "\n" + pushed + "\n");
  // Exit status 1 means the key is absent: being level with the upstream does not mark a branch as
  // fetch-only.
  EXPECT_EQ(repo.run({"config", "--local", "branch.main.vellFetchOnly"}).status, 1);
}

TEST_F(AutomaticUpdateTest, DivergedBranchesAreNeverMerged) {
  const std::string local = repo.commitFile("c.txt", "c\n");
  // Passing local gets past the HEAD check, so the refusal comes from the one commit on each side.
  EXPECT_EQ(vellErrorText([&] { service().automaticPull(repo.root(), local, "main"); }),
            "当前分支与 origin/main 已分叉，请手动 Pull 选择 Merge 或 Rebase。");
  // The fetch has already moved the tracking ref; only the local branch stays where it was.
  EXPECT_EQ(refs(), local + "\n" + pushed + "\n");
  EXPECT_EQ(status(), "");
}

TEST_F(AutomaticUpdateTest, LocalChangesAreSkippedBeforeAnyFetch) {
  // One untracked file is enough to count as a local change.
  repo.write("new.txt", "untracked\n");
  EXPECT_EQ(vellErrorText([&] { update(); }), "工作树有改动或尚无提交，自动 Pull 已跳过。");
  EXPECT_EQ(fetches(), std::vector<std::string>{});
  EXPECT_EQ(refs(), first + "\n" + first + "\n");
}

TEST_F(AutomaticUpdateTest, AMarkWrittenDuringTheFetchStopsBeforeTheFastForward) {
  // Writes the mark once the fetch process has exited, so a decision taken only before the fetch
  // would miss it and move main.
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::exited && test::ObservedService::line(request).starts_with("fetch")) {
      repo.git({"config", "branch.main.vellFetchOnly", "true"});
    }
  };
  EXPECT_EQ(update(), AutomaticUpdate::fetch);
  EXPECT_EQ(refs(), first + "\n" + pushed + "\n");
}

TEST_F(AutomaticUpdateTest, ATreeChangedDuringTheFetchIsNotIntegrated) {
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::exited && test::ObservedService::line(request).starts_with("fetch")) {
      // The tree was clean when the update began, so this edit can only be noticed by looking
      // again after the fetch.
      repo.write("a.txt", "edited\n");
    }
  };
  EXPECT_EQ(vellErrorText([&] { update(); }), "Fetch 已完成，但本地上下文已变化，未整合到当前分支。");
  EXPECT_EQ(refs(), first + "\n" + pushed + "\n");
}

TEST_F(AutomaticUpdateTest, HeldRefLocksAreRefusedBeforeTheFetch) {
  for (const test::HeldRefLock& entry : test::kHeldRefLocks) {
    const std::string lock = std::string(".git/") + entry.lock;
    repo.write(lock, "held\n");
    EXPECT_EQ(vellErrorText([&] { update(); }), entry.error);
    // Reading the context works while the lock is held; the refusal comes from the pull itself.
    const PullContext context = service().preparePull(repo.root());
    EXPECT_EQ(vellErrorText([&] { service().pullFromUpstream(context, false, false); }), entry.error);
    EXPECT_EQ(refs(), first + "\n" + first + "\n");
    EXPECT_EQ(status(), "");
    // A lock held by someone else must be left in place with its content.
    EXPECT_EQ(repo.read(lock), "held\n");
    // Frees the ref so that the next entry meets only its own lock.
    repo.remove(lock);
  }
  // Checked once after the loop, this covers both kinds of pull for every lock.
  EXPECT_EQ(fetches(), std::vector<std::string>{});
}

TEST_F(AutomaticUpdateTest, TheUpstreamPullHandsBackTheDecision) {
  PullContext context = service().preparePull(repo.root());
  observed.newRuns();
  const PullResult behind = service().pullFromUpstream(context, false, true);
  ASSERT_TRUE(std::holds_alternative<PullIntegrated>(behind));
  EXPECT_EQ(std::get<PullIntegrated>(behind).stash, std::nullopt);
  EXPECT_EQ(refs(), pushed + "\n" + pushed + "\n");
  // Unlike the automatic update, this fetch prunes and also names all of the upstream's branches.
  EXPECT_EQ(fetches(), std::vector<std::string>{"fetch --atomic --no-recurse-submodules --no-prune-tags --prune --tags "
                                                "--refmap= -- origin +refs/heads/main:refs/remotes/origin/main "
                                                "+refs/heads/*:refs/remotes/origin/*"});

  const std::string local = repo.commitFile("c.txt", "c\n");
  const std::string remote = upstream.commitFile("d.txt", "d\n");
  // HEAD has moved since the first context was read, so a new one is needed.
  context = service().preparePull(repo.root());
  const PullResult diverged = service().pullFromUpstream(context, false, false);
  // Divergence comes back as a value for the caller to decide on, where automaticPull throws.
  ASSERT_TRUE(std::holds_alternative<PullDivergence>(diverged));
  const PullDivergence& divergence = std::get<PullDivergence>(diverged);
  EXPECT_EQ(divergence.upstreamOID(), remote);
  // Both sides started from pushed: c.txt is the one local commit and d.txt the one upstream
  // commit.
  EXPECT_EQ(divergence.difference(), (UpstreamDifference{.name = "origin/main", .localOnly = 1, .upstreamOnly = 1}));
  EXPECT_EQ(refs(), local + "\n" + remote + "\n");

  // A tree that changed since the context was read is refused before the fetch.
  repo.write("a.txt", "edited\n");
  EXPECT_EQ(vellErrorText([&] { service().pullFromUpstream(context, true, false); }),
            "工作树、HEAD 或暂存内容已变化，请重新执行 Pull。");
}

}  // namespace
}  // namespace vell
