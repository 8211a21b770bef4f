// The pull context in real repositories: what preparePull reads (and in which runs), each way it is
// refused, the re-check of the tracked source, and the fetch of the tracked branch with its checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/git/pull.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::TempRepo;
using test::vellErrorText;

// Compared whole and names main, so it fits cases whose current branch is main. It stands both for
// a missing configuration and for one that cannot be used.
constexpr const char* kNoUpstream = "当前分支 main 没有跟踪远程分支。请先为它设置上游分支，再执行 Pull。";

// An upstream repository and a clone of it whose main tracks origin/main.
class PullContextTest : public testing::Test {
 protected:
  // Drops what was recorded while the fixture was set up, so a test's first newRuns() starts with
  // its own runs.
  PullContextTest() { observed.newRuns(); }
  GitService& service() { return observed.service; }
  PullContext prepare() { return service().preparePull(repo.root()); }
  // Lets a test call the detail functions directly, on the same command line the service uses, so
  // that their runs are recorded as well.
  [[nodiscard]] detail::CheckedRoot root() const {
    return detail::uncheckedRoot(observed.service.commandLine(), repo.root(), {});
  }

  TempRepo upstream;
  // Members initialise in declaration order, so this commit exists before the clone below is made.
  // Moved after it, the clone would have no origin/main to track.
  std::string first = upstream.commitFile("a.txt", "a\n");
  TempRepo repo = upstream.clone("clone");
  test::ObservedService observed{repo};
};

TEST_F(PullContextTest, ReadsTheTrackedBranchAndACapture) {
  // "mirror" sorts before "origin", so a default taken from the first listed remote would give the
  // wrong one.
  repo.git({"remote", "add", "mirror", upstream.root()});
  const PullContext context = prepare();
  EXPECT_EQ(context.root(), repo.root());
  EXPECT_EQ(context.head(), repo.head());
  EXPECT_EQ(context.branch(), "main");
  EXPECT_EQ(context.remotes(), (std::vector<std::string>{"mirror", "origin"}));
  EXPECT_EQ(
      context.source(),
      (PullSource{.remote = "origin", .branchRef = "refs/heads/main", .trackingRef = "refs/remotes/origin/main"}));
  // The defaults follow the tracked source, not the list: remotes() starts with mirror, yet origin
  // is offered.
  EXPECT_EQ(context.defaultRemote(), "origin");
  EXPECT_EQ(context.defaultBranch(), "main");
  EXPECT_EQ(context.upstreamName(), "origin/main");
  EXPECT_FALSE(context.hasChanges());
  EXPECT_EQ(context.state().head, repo.head());

  // Nothing that changes anything runs.
  for (const std::string& run : observed.newRuns()) {
    EXPECT_FALSE(run.starts_with("fetch") || run.starts_with("config --add") || run.starts_with("update-ref")) << run;
  }
}

TEST_F(PullContextTest, NamesWithSlashesKeepEverythingAfterThePrefix) {
  upstream.branch("release/1.0");
  // The branch was created after the clone, so its tracking ref must be fetched before --track can
  // name it.
  repo.git({"fetch", "-q", "origin"});
  repo.git({"switch", "-q", "-c", "local", "--track", "origin/release/1.0"});
  const PullContext context = prepare();
  EXPECT_EQ(context.branch(), "local");
  // Just the leading refs/heads/ goes. Cutting at the last slash would give "1.0", a different
  // branch. The local name differs on purpose here, so branch() and defaultBranch() cannot be
  // confused.
  EXPECT_EQ(context.defaultBranch(), "release/1.0");
  EXPECT_EQ(context.upstreamName(), "origin/release/1.0");
}

TEST_F(PullContextTest, ADetachedHeadIsRefusedRightAfterTheHeadRead) {
  repo.git({"switch", "-q", "--detach"});
  // Leaves only the runs of the refused prepare() for the loop below.
  observed.newRuns();
  EXPECT_EQ(vellErrorText([&] { prepare(); }), "Detached HEAD 无法 Pull，请先检出本地分支。");
  for (const std::string& run : observed.newRuns()) {
    // The refusal has to come before the remote list and the configuration are read, since neither
    // could change the answer.
    EXPECT_FALSE(run == "remote" || run.starts_with("config")) << run;
  }
}

TEST_F(PullContextTest, RefusesABranchWithoutAUsableUpstream) {
  // The edits are git commands run in a clone of their own. An empty error means the wording is
  // git's, so the test only rules out success and the missing upstream text.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> edits;
    std::string error;
  };
  const std::vector<Case> cases{
      {"no remote key", {{"config", "--unset", "branch.main.remote"}}, kNoUpstream},
      {"no merge key", {{"config", "--unset", "branch.main.merge"}}, kNoUpstream},
      {"unlisted remote", {{"config", "branch.main.remote", "elsewhere"}}, kNoUpstream},
      {"remote like an option",
       {{"remote", "rename", "origin", "-x"}, {"config", "branch.main.remote", "-x"}},
       kNoUpstream},
      {"tag as merge ref", {{"config", "branch.main.merge", "refs/tags/v1"}}, kNoUpstream},
      {"no tracking ref", {{"config", "--unset-all", "remote.origin.fetch"}}, kNoUpstream},
      {"malformed merge ref", {{"config", "branch.main.merge", "refs/heads/a..b"}}, ""},
  };
  for (const Case& entry : cases) {
    // The entry's distance from the start of the vector numbers the clones: clone-0, clone-1 and
    // so on. This needs the loop to bind by reference, as a copy would have an unrelated address.
    TempRepo fresh = upstream.clone("clone-"s + std::to_string(&entry - cases.data()));
    for (const auto& edit : entry.edits) fresh.run(edit);
    const std::string error = vellErrorText([&] { service().preparePull(fresh.root()); });
    if (entry.error.empty()) {
      // git's own check names the bad ref; the fetch never runs.
      EXPECT_NE(error, "<no error>") << entry.name;
      // A malformed ref is a configured upstream that is broken, so it must not be reported as a
      // missing one.
      EXPECT_NE(error, kNoUpstream) << entry.name;
    } else {
      EXPECT_EQ(error, entry.error) << entry.name;
    }
  }
  // newRuns() is not called inside the loop, so this one check covers the runs of all the cases.
  for (const std::string& run : observed.newRuns()) EXPECT_FALSE(run.starts_with("fetch")) << run;
}

TEST_F(PullContextTest, LocalChangesAndConflictsInTheManualRead) {
  repo.write("new.txt", "untracked\n");
  // One untracked file is enough to count as a change, although nothing tracked differs.
  EXPECT_TRUE(prepare().hasChanges());
  repo.remove("new.txt");

  // An empty file will do, because the lock counts by its presence and not by its content.
  repo.write(".git/index.lock", "");
  EXPECT_EQ(vellErrorText([&] { prepare(); }), "Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
}

TEST_F(PullContextTest, ATreeChangingDuringTheReadIsRefused) {
  int captures = 0;
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    // The counter goes up only for a finished ls-files run, as && stops earlier otherwise. The
    // edit therefore lands once, right after the first listing, and what is read later no longer
    // agrees with it.
    if (event == ProcessEvent::exited && test::ObservedService::line(request).starts_with("ls-files") &&
        ++captures == 1) {
      repo.write("a.txt", "edited\n");
    }
  };
  EXPECT_EQ(vellErrorText([&] { prepare(); }), "工作树正在变化，请重试。");
}

TEST_F(PullContextTest, AnUnbornBranchGivesAnEmptyHead) {
  TempRepo empty({.bare = false, .name = "empty"});
  empty.git({"remote", "add", "origin", upstream.root()});
  empty.git({"fetch", "-q", "origin"});
  // Made by hand because this repository is not a clone. The remote and merge keys together form
  // the upstream, and the fetch above supplied the tracking ref without giving HEAD a commit.
  empty.git({"config", "branch.main.remote", "origin"});
  empty.git({"config", "branch.main.merge", "refs/heads/main"});
  const PullContext context = service().preparePull(empty.root());
  // A branch without commits is not an error here: head() is empty while the source is still
  // filled in.
  EXPECT_EQ(context.head(), "");
  EXPECT_EQ(context.source().trackingRef, "refs/remotes/origin/main");
}

TEST_F(PullContextTest, TheSourceCheckSeesAChangedMergeRefButNotANewRemote) {
  const PullContext context = prepare();
  // Changes the list of remotes but not the tracked source, which is all that the check compares.
  repo.git({"remote", "add", "other", upstream.root()});
  EXPECT_EQ(vellErrorText([&] { detail::validatePullSource(root(), context); }), "<no error>");

  upstream.branch("next");
  // With origin/next present, the refusal can only come from the changed merge ref, not from a
  // missing tracking ref. Both branches point at the same commit, so comparing commits would not
  // notice the change.
  repo.git({"fetch", "-q", "origin"});
  repo.git({"config", "branch.main.merge", "refs/heads/next"});
  EXPECT_EQ(vellErrorText([&] { detail::validatePullSource(root(), context); }),
            "跟踪的远程分支已变化，请重新执行 Pull。");

  repo.git({"config", "--unset", "branch.main.merge"});
  // With the key gone there is no source left to compare, so the missing upstream is reported
  // instead of a change.
  EXPECT_EQ(vellErrorText([&] { detail::validatePullSource(root(), context); }), kNoUpstream);
}

// ---- The fetch of the tracked branch ----

TEST(FetchArgumentsTest, AppendsOnlyTheRemotesBranchRefspecsWhenPruning) {
  const PullSource source{
      .remote = "origin", .branchRef = "refs/heads/main", .trackingRef = "refs/remotes/origin/main"};
  const std::vector<std::string> configured{"+refs/heads/*:refs/remotes/origin/*",
                                            "refs/tags/*:refs/tags/*",
                                            "^refs/heads/wip/*",
                                            "+refs/heads/main:refs/remotes/origin/main",
                                            "refs/heads/x",
                                            "refs/heads/a:refs/remotes/b:c",
                                            "refs/notes/*:refs/notes/*",
                                            "^refs/heads/wip/*"};
  // Two of the eight entries survive: the heads wildcard and one copy of the repeated exclusion.
  // Tags and notes land outside refs/remotes/origin/, the main refspec is already given
  // explicitly, refs/heads/x has no destination and the entry with two colons is malformed. The
  // empty --refmap= makes git ignore the configured mappings, and -- ends the options before the
  // remote's name.
  EXPECT_EQ(
      detail::fetchArguments(source, {.tags = false, .prune = true, .automatic = false}, configured),
      (std::vector<std::string>{"fetch", "--atomic", "--no-recurse-submodules", "--no-prune-tags", "--prune",
                                "--no-tags", "--refmap=", "--", "origin", "+refs/heads/main:refs/remotes/origin/main",
                                "+refs/heads/*:refs/remotes/origin/*", "^refs/heads/wip/*"}));
  // Without pruning the configured refspecs play no part, so the tracked branch alone is fetched.
  // --no-prune is spelled out because leaving it off would let the user's git configuration
  // decide.
  EXPECT_EQ(
      detail::fetchArguments(source, {.tags = true, .prune = false, .automatic = false}, configured),
      (std::vector<std::string>{"fetch", "--atomic", "--no-recurse-submodules", "--no-prune-tags", "--no-prune",
                                "--tags", "--refmap=", "--", "origin", "+refs/heads/main:refs/remotes/origin/main"}));
}

TEST_F(PullContextTest, FetchesTheTrackedBranchAndReturnsItsCommit) {
  // Committed after the clone was made, so origin/main is behind and the fetch has something to
  // move.
  const std::string pushed = upstream.commitFile("b.txt", "b\n");
  repo.git({"config", "--add", "remote.origin.fetch", "^refs/heads/wip/*"});
  const PullContext context = prepare();
  observed.newRuns();
  // Marks where the fetch's own runs begin. The shim's records are used here because they also
  // hold each run's environment.
  const std::size_t before = observed.shim.runs().size();

  EXPECT_EQ(detail::fetchUpstream(root(), context.source(), {.tags = false, .prune = true, .automatic = false}),
            pushed);
  EXPECT_EQ(repo.git({"rev-parse", "refs/remotes/origin/main"}), pushed + "\n");
  const auto runs = observed.shim.runs();
  std::vector<std::string> lines;
  for (std::size_t i = before; i < runs.size(); ++i) lines.push_back(runs[i].line());
  // The order matters. The refspecs are read first because pruning needs them, and both refs are
  // resolved after the fetch so they can be compared. rev-parse takes the first entry of
  // FETCH_HEAD, so the tracked refspec has to lead the others.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "config --get-all remote.origin.fetch",
                       "fetch --atomic --no-recurse-submodules --no-prune-tags --prune --no-tags --refmap= -- origin "
                       "+refs/heads/main:refs/remotes/origin/main +refs/heads/*:refs/remotes/origin/* "
                       "^refs/heads/wip/*",
                       "rev-parse --verify FETCH_HEAD^{commit}",
                       "rev-parse --verify refs/remotes/origin/main^{commit}",
                   }));
  // Index before + 1 is the fetch, after the config read. A fetch the user started keeps its way
  // to ask for credentials.
  EXPECT_FALSE(runs[before + 1].environment.contains("GIT_ASKPASS"));
  EXPECT_EQ(vellErrorText([&] { detail::validateFetchedTarget(root(), context, pushed); }), "<no error>");
}

TEST_F(PullContextTest, AnAutomaticFetchCannotPrompt) {
  const PullContext context = prepare();
  const std::size_t before = observed.shim.runs().size();
  detail::fetchUpstream(root(), context.source(), {.tags = true, .prune = false, .automatic = true});
  const auto runs = observed.shim.runs();
  // Guards the indexing below. Without pruning no refspecs are read, so the fetch itself is at
  // index before.
  ASSERT_GT(runs.size(), before);
  const auto& environment = runs[before].environment;
  EXPECT_EQ(runs[before].line(),
            "fetch --atomic --no-recurse-submodules --no-prune-tags --no-prune --tags --refmap= -- origin "
            "+refs/heads/main:refs/remotes/origin/main");
  // Each setting closes another way to ask: git's terminal prompt, its askpass helper, ssh's
  // askpass and the credential manager. A background fetch that needs a password then fails
  // instead of waiting for an answer.
  EXPECT_EQ(environment.at("GIT_TERMINAL_PROMPT"), "0");
  EXPECT_EQ(environment.at("GIT_ASKPASS"), "/usr/bin/false");
  EXPECT_EQ(environment.at("SSH_ASKPASS_REQUIRE"), "never");
  EXPECT_EQ(environment.at("GCM_INTERACTIVE"), "Never");
}

TEST_F(PullContextTest, ATrackingRefMovedAfterTheFetchIsNeverHandedOn) {
  const std::string old = upstream.head();
  upstream.commitFile("b.txt", "b\n");
  const PullContext context = prepare();
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    // Acts between the end of the fetch and the reads that follow it: FETCH_HEAD holds the new
    // commit while origin/main is back at the old one.
    if (event == ProcessEvent::exited && test::ObservedService::line(request).starts_with("fetch")) {
      repo.git({"update-ref", "refs/remotes/origin/main", old});
    }
  };
  EXPECT_EQ(vellErrorText([&] {
              detail::fetchUpstream(root(), context.source(), {.tags = false, .prune = false, .automatic = false});
            }),
            "获取的提交与远程跟踪分支已不一致，请重新 Fetch。");
  // Without the hook the next fetch succeeds, so the later move can be noticed only by
  // validateFetchedTarget.
  observed.onRun = nullptr;

  const std::string fetched =
      detail::fetchUpstream(root(), context.source(), {.tags = false, .prune = false, .automatic = false});
  repo.git({"update-ref", "refs/remotes/origin/main", old});
  EXPECT_EQ(vellErrorText([&] { detail::validateFetchedTarget(root(), context, fetched); }),
            "远程跟踪分支已变化，请重新执行 Pull。");
  // A deleted tracking ref gets the same text as a moved one, not git's complaint about an unknown
  // revision.
  repo.git({"update-ref", "-d", "refs/remotes/origin/main"});
  EXPECT_EQ(vellErrorText([&] { detail::validateFetchedTarget(root(), context, fetched); }),
            "远程跟踪分支已变化，请重新执行 Pull。");
}

TEST_F(PullContextTest, AFailingFetchGivesGitsText) {
  const PullContext context = prepare();
  // Changed after the context was read. The source holds the remote's name and not its address, so
  // the fetch runs and fails inside git.
  repo.git({"remote", "set-url", "origin", repo.dir().path() + "/gone"});
  const std::string error = vellErrorText(
      [&] { detail::fetchUpstream(root(), context.source(), {.tags = false, .prune = false, .automatic = true}); });
  // Looks for the missing path alone, as the rest of the sentence belongs to git.
  EXPECT_NE(error.find("gone"), std::string::npos) << error;
}

}  // namespace
}  // namespace vell
