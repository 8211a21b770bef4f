// The manual pull in real repositories: by where the branch stands, its refusals before and after the
// fetch, the automatic stash around merge, rebase and fast-forward (what comes back, what stays, what a
// failure says once it exists), and the protection of ignored files.
#include "core/git/pull.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/model/raw_value.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::GitShim;
using test::ObservedService;
using test::TempRepo;
using test::vellErrorText;

// The closing part of an error once the stash exists. It brings its own line break, so a full text
// is the reason followed directly by this.
std::string keptStash(const std::string& oid) { return "\n自动 Stash 仍保留：" + oid + "。"; }

// Matches the source that the clones track, so a test that wants the options refused has to change
// a field itself.
PullOptions options(PullStrategy strategy, bool autoStash = false) {
  return PullOptions{.remote = "origin",
                     .branch = "main",
                     .strategy = strategy,
                     .prune = false,
                     .fetchTags = false,
                     .autoStash = autoStash};
}

// An upstream repository with a.txt and local.txt, and a clone whose main tracks origin/main, pulled
// through a service over the logging shim.
struct Clone {
  PullContext prepare() { return observed.service.preparePull(repo.root()); }
  // The pull of a fresh context; its error text ("<no error>") and its result in `stash`.
  std::string pull(const PullOptions& choice, std::stop_token token = {}) {
    // Read outside vellErrorText, so a refusal by preparePull is not mistaken for one by pull.
    // When pull throws, the assignment does not happen and `stash` keeps its earlier value.
    const PullContext context = prepare();
    return vellErrorText([&] { stash = observed.service.pull(context, choice, token); });
  }
  // Both sides gain a commit of their own: upstream adds up.txt, the clone mine.txt.
  void diverge() {
    // The two commits add different files, so a merge or rebase of them has no conflict unless a
    // test adds one. Both ids are kept for later comparison with HEAD and its parents.
    upstreamHead = upstream.commitFile("up.txt", "upstream\n", "upstream");
    localHead = repo.commitFile("mine.txt", "mine\n", "local");
  }
  [[nodiscard]] std::string git(const std::vector<std::string>& arguments) const {
    std::string output = repo.git(arguments);
    // Takes off one line break so that a single id or subject compares directly. Leading blanks
    // stay, which the status codes need.
    if (output.ends_with('\n')) output.pop_back();
    return output;
  }
  [[nodiscard]] std::string tracking() const { return git({"rev-parse", "refs/remotes/origin/main"}); }
  // The object ids of the stashes, newest first.
  [[nodiscard]] std::vector<std::string> stashes() const {
    std::vector<std::string> oids;
    const std::string listing = git({"stash", "list", "--format=%H"});
    // Each entry is 40 hex digits and a line break, hence the step of 41; the last break is
    // already gone. Two stashes give 81 characters: starts 0 and 41 fit, 82 does not. An empty
    // listing gives no ids.
    for (std::size_t start = 0; start + 40 <= listing.size(); start += 41) oids.push_back(listing.substr(start, 40));
    return oids;
  }
  // A repository without commits whose main tracks upstream's main, fetched.
  [[nodiscard]] TempRepo unbornClone() const {
    // Built by hand because a clone would check out main. The fetch fills origin/main and leaves
    // HEAD without a commit.
    TempRepo empty({.bare = false, .name = "empty"});
    empty.git({"remote", "add", "origin", upstream.root()});
    empty.git({"config", "branch.main.remote", "origin"});
    empty.git({"config", "branch.main.merge", "refs/heads/main"});
    empty.git({"fetch", "-q", "origin"});
    return empty;
  }
  [[nodiscard]] bool ran(std::string_view prefix) const { return observed.shim.anyRunStartsWith(prefix); }

  TempRepo upstream;
  // The comma expression writes a.txt first and then yields the id of the commit. It must stay
  // above `repo`, since members initialise in declaration order and the clone needs this commit.
  std::string base = (upstream.write("a.txt", "a\n"), upstream.commitFile("local.txt", "base\n"));
  TempRepo repo = upstream.clone("clone");
  ObservedService observed{repo};
  std::string upstreamHead = base;
  std::string localHead = base;
  // A marker that no pull returns: it tells a pull that returned no stash from one that threw
  // before assigning.
  std::optional<std::string> stash{"unset"};
};

// Gives a test one ready pair of repositories. Table tests make a Clone per case instead, so that
// no case sees the commits of another.
class PullTest : public testing::Test, public Clone {};

// ---- Where the branch stands ----

TEST(PullPositionTest, PullsByWhereTheBranchStands) {
  enum class Outcome { unchanged, atUpstream, mergeCommit, rebased };
  struct Case {
    const char* name;
    bool localCommit;
    bool upstreamCommit;
    PullStrategy strategy;
    bool autoStash;
    std::string error;
    Outcome outcome;
  };
  // The strategy matters only once both sides have commits. Ahead with merge leaves HEAD alone,
  // and behind with rebase simply ends at the upstream commit. Diverged with fast-forward is the
  // one combination refused.
  const std::vector<Case> cases{
      {"equal", false, false, PullStrategy::fastForward, false, "<no error>", Outcome::unchanged},
      {"ahead", true, false, PullStrategy::merge, true, "<no error>", Outcome::unchanged},
      {"behind", false, true, PullStrategy::fastForward, false, "<no error>", Outcome::atUpstream},
      {"behind, clean with autoStash", false, true, PullStrategy::rebase, true, "<no error>", Outcome::atUpstream},
      {"diverged, fast-forward only", true, true, PullStrategy::fastForward, false,
       "分支已分叉，请选择 Merge 或 Rebase。", Outcome::unchanged},
      {"diverged, merge", true, true, PullStrategy::merge, false, "<no error>", Outcome::mergeCommit},
      {"diverged, rebase", true, true, PullStrategy::rebase, false, "<no error>", Outcome::rebased},
  };
  for (const Case& entry : cases) {
    Clone clone;
    if (entry.upstreamCommit) clone.upstreamHead = clone.upstream.commitFile("up.txt", "up\n", "upstream");
    if (entry.localCommit) clone.localHead = clone.repo.commitFile("mine.txt", "mine\n", "local");

    EXPECT_EQ(clone.pull(options(entry.strategy, entry.autoStash)), entry.error) << entry.name;
    // Every pull fetched first, the refused one too.
    EXPECT_EQ(clone.tracking(), clone.upstreamHead) << entry.name;
    // Holds for the autoStash cases too: with a clean worktree there is nothing to put away, so no
    // stash command runs.
    EXPECT_FALSE(clone.ran("stash")) << entry.name;
    if (entry.error == "<no error>") {
      EXPECT_EQ(clone.stash, std::nullopt) << entry.name;
    }
    const std::string head = clone.repo.head();
    switch (entry.outcome) {
      case Outcome::unchanged:
        EXPECT_EQ(head, clone.localHead) << entry.name;
        break;
      case Outcome::atUpstream:
        EXPECT_EQ(head, clone.upstreamHead) << entry.name;
        break;
      case Outcome::mergeCommit:
        // The line lists the commit and then its parents in order. The local head must come first,
        // as the merge is made on the local branch.
        EXPECT_EQ(clone.git({"rev-list", "--parents", "-n1", "HEAD"}),
                  head + " " + clone.localHead + " " + clone.upstreamHead)
            << entry.name;
        break;
      case Outcome::rebased:
        // A replayed commit gets a new id, so it is recognised by its parent and, below, by its
        // subject.
        EXPECT_EQ(clone.git({"rev-parse", "HEAD^"}), clone.upstreamHead) << entry.name;
        EXPECT_EQ(clone.git({"log", "-1", "--format=%s"}), "local") << entry.name;
        break;
    }
    EXPECT_EQ(clone.git({"status", "--porcelain"}), "") << entry.name;
  }
}

TEST_F(PullTest, UnrelatedHistoriesAreRefusedAfterTheFetch) {
  upstream.git({"switch", "-q", "--orphan", "other"});
  const std::string orphan = upstream.commitFile("o.txt", "o\n", "orphan");
  // Forces the orphan branch over main, so upstream's main now shares no commit with the clone.
  upstream.git({"branch", "-q", "-M", "other", "main"});
  const std::string head = repo.commitFile("mine.txt", "mine\n", "local");
  EXPECT_EQ(pull(options(PullStrategy::merge)), "当前分支与 origin/main 没有可见的共同祖先，无法快进。");
  // The tracking ref moved although the pull was refused, which shows that the fetch came first.
  // The forced refspec is what allows this move to an unrelated commit.
  EXPECT_EQ(tracking(), orphan);
  EXPECT_EQ(repo.head(), head);
}

TEST_F(PullTest, AnUnbornBranchIsBroughtToTheFetchedCommit) {
  // A second repository pulled through the fixture's service, so its runs can be checked with
  // ran().
  TempRepo empty = unbornClone();
  const PullContext context = observed.service.preparePull(empty.root());
  EXPECT_EQ(observed.service.pull(context, options(PullStrategy::fastForward)), std::nullopt);
  EXPECT_EQ(empty.head(), base);
  EXPECT_EQ(empty.read("a.txt"), "a\n");
  // There is no local commit to compare, so neither the commit counts nor a common ancestor may be
  // asked for.
  EXPECT_FALSE(ran("rev-list") || ran("merge-base"));
}

// What git answers decides: counts it cannot give, a merge-base failure, a push that left no stash.
TEST(PullCraftedAnswersTest, FailWithTheirOwnTextsAndChangeNothing) {
  struct Case {
    const char* name;
    GitShim::Cue cue;
    std::string error;
  };
  // merge-base uses status 1 for "no common ancestor", so status 2 is a real failure and git's own
  // text is passed on without its line break. The unreadable counts get a text of Vell's own. An
  // empty listing with status 0 looks as if the push had stored nothing.
  const std::vector<Case> cases{
      {"no counts",
       {.pattern = "rev-list --left-right", .status = 128},
       "无法读取本地与上游的提交关系，请重新执行 Pull。"},
      {"merge-base fails", {.pattern = "merge-base", .status = 2, .error = "fatal: broken\n"}, "fatal: broken"},
      {"no stash listed after the push", {.pattern = "stash list", .status = 0}, "未创建自动 Stash，已停止 Pull。"},
  };
  for (const Case& entry : cases) {
    Clone clone;
    clone.diverge();
    // Gives the automatic stash something to store. Together with the diverged branches it takes
    // the pull through all three questions.
    clone.repo.write("a.txt", "local\n");
    clone.observed.shim.cue(entry.cue);
    EXPECT_EQ(clone.pull(options(PullStrategy::merge, true)), entry.error) << entry.name;
    EXPECT_EQ(clone.repo.head(), clone.localHead) << entry.name;
    // The integrating command is the one that starts with -c, as in "-c merge.autostash=false", so
    // none may have started.
    EXPECT_FALSE(clone.ran("-c")) << entry.name;
  }
}

// ---- Refusals ----

TEST_F(PullTest, RefusalsBeforeTheFetchKeepTheTrackingRef) {
  // Gives the fetch something to bring. Without it origin/main would stay at the base even if a
  // fetch had run, and the check below would prove nothing.
  upstream.commitFile("up.txt", "upstream\n");
  struct Case {
    const char* name;
    PullOptions choice;
    std::string untracked;  // written before the context is read
    std::string edited;     // written after it was read
    std::string error;
  };
  PullOptions otherRemote = options(PullStrategy::merge);
  otherRemote.remote = "upstream";
  PullOptions otherBranch = options(PullStrategy::merge);
  // A prefix of the right name, so a comparison of the beginning alone would let it pass.
  otherBranch.branch = "mai";
  const std::vector<Case> cases{
      {"another remote", otherRemote, "", "", "请选择当前分支跟踪的远程分支 origin/main。"},
      {"another branch", otherBranch, "", "", "请选择当前分支跟踪的远程分支 origin/main。"},
      {"local changes without autoStash", options(PullStrategy::merge), "new.txt", "",
       "工作树有未提交改动，请先提交或贮藏。尚未 Fetch。"},
      {"an edit after the context was read", options(PullStrategy::merge, true), "", "a.txt",
       "工作树、HEAD 或暂存内容已变化，请重新执行 Pull。"},
  };
  for (const Case& entry : cases) {
    if (!entry.untracked.empty()) repo.write(entry.untracked, "untracked\n");
    const PullContext context = prepare();
    if (!entry.edited.empty()) repo.write(entry.edited, "edited\n");
    observed.newRuns();
    EXPECT_EQ(vellErrorText([&] { observed.service.pull(context, entry.choice); }), entry.error) << entry.name;
    const std::vector<std::string> runs = observed.newRuns();
    // Options and the context's own changes are refused before any git run.
    if (entry.edited.empty()) {
      // The case with a later edit is left out because the change can be found only by asking git
      // again. For it, the loop below just rules out a fetch.
      EXPECT_EQ(runs, std::vector<std::string>{}) << entry.name;
    }
    for (const std::string& run : runs) EXPECT_FALSE(run.starts_with("fetch")) << entry.name;
    EXPECT_EQ(tracking(), base) << entry.name;
    // The cases share one repository: the checkout undoes the edit of a.txt and clean removes
    // new.txt before the next context is read.
    repo.git({"checkout", "-q", "--", "."});
    repo.git({"clean", "-q", "-f"});
  }
}

// Names git holds compare byte for byte: a branch spelled in another composition is another branch.
TEST_F(PullTest, OptionsInAnotherCompositionNameAnotherBranch) {
  // One code point for the accented letter, while the option below uses a plain e followed by a
  // combining accent. The two look the same but differ in their bytes.
  const std::string composed = "caf\u00e9";
  upstream.branch(composed);
  repo.git({"fetch", "-q", "origin"});
  repo.git({"switch", "-q", "-c", composed, "--track", "origin/" + composed});
  const PullContext context = prepare();
  PullOptions choice = options(PullStrategy::merge);
  choice.branch = "cafe\u0301";
  observed.newRuns();
  EXPECT_EQ(vellErrorText([&] { observed.service.pull(context, choice); }),
            "请选择当前分支跟踪的远程分支 origin/" + composed + "。");
  EXPECT_EQ(observed.newRuns(), std::vector<std::string>{});
  choice.branch = composed;
  // The same context accepts the exact bytes, so the refusal above came from the spelling and
  // nothing else.
  EXPECT_EQ(vellErrorText([&] { observed.service.pull(context, choice); }), "<no error>");
}

TEST_F(PullTest, AnEditDuringTheFetchKeepsHead) {
  const std::string pushed = upstream.commitFile("up.txt", "upstream\n");
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    // The worktree is clean when the context is read and when the fetch starts. The edit arrives
    // as the fetch ends, so only a second check before the integration can see it.
    if (event == ProcessEvent::exited && ObservedService::line(request).starts_with("fetch")) {
      repo.write("a.txt", "edited\n");
    }
  };
  EXPECT_EQ(pull(options(PullStrategy::merge)), "Fetch 已完成，但本地上下文已变化，未整合到当前分支。");
  // The finished fetch is not undone: origin/main has moved on, while HEAD and the edited file
  // stay as they were.
  EXPECT_EQ(tracking(), pushed);
  EXPECT_EQ(repo.head(), base);
  EXPECT_EQ(repo.read("a.txt"), "edited\n");
}

// ---- The automatic stash ----

TEST(PullAutomaticStashTest, CarriesStagedUnstagedAndUntrackedChanges) {
  for (const PullStrategy strategy : {PullStrategy::merge, PullStrategy::rebase, PullStrategy::fastForward}) {
    const std::string name(rawValue(strategy));
    Clone clone;
    // A fast-forward needs a clone without commits of its own; the other two strategies need both
    // sides to have moved.
    if (strategy == PullStrategy::fastForward) {
      clone.upstreamHead = clone.upstream.commitFile("up.txt", "upstream\n", "upstream");
    } else {
      clone.diverge();
    }
    // Three kinds of change at once: staged in a.txt, unstaged in local.txt and untracked in
    // new.txt. Neither side's new commit touches these files, so the stash applies without
    // conflict.
    clone.repo.write("a.txt", "staged\n");
    clone.repo.git({"add", "a.txt"});
    clone.repo.write("local.txt", "unstaged\n");
    clone.repo.write("new.txt", "untracked\n");

    EXPECT_EQ(clone.pull(options(strategy, true)), "<no error>") << name;
    const std::vector<std::string> kept = clone.stashes();
    // Stops this test before kept[0] is read from an empty list.
    ASSERT_EQ(kept.size(), 1U) << name;
    EXPECT_EQ(clone.stash, kept[0]) << name;
    const std::string subject = clone.git({"log", "-g", "-1", "--format=%gs", "refs/stash"});
    // The stash message carries a random id, the branch, the HEAD from before the pull and the
    // worktree, so a leftover stash can be traced to its pull. For the fast-forward that HEAD is
    // the base commit.
    EXPECT_TRUE(std::regex_match(subject, std::regex("On main: Vell-pull-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                     "[0-9A-F]{4}-[0-9A-F]{12} \\| main \\| HEAD " +
                                                     clone.localHead + " \\| worktree " + clone.repo.root())))
        << name << ": " << subject;
    // The first column is the index and the second the worktree. "M " for a.txt and " M" for
    // local.txt show that the staged state came back as well, not just the contents.
    EXPECT_EQ(clone.git({"status", "--porcelain"}), "M  a.txt\n M local.txt\n?? new.txt") << name;
    EXPECT_EQ(clone.repo.read("new.txt"), "untracked\n") << name;
    // Asks only whether the upstream commit is contained in HEAD, which holds alike for a merge, a
    // rebase and a fast-forward.
    EXPECT_EQ(clone.repo.run({"merge-base", "--is-ancestor", clone.upstreamHead, "HEAD"}).status, 0) << name;
  }
}

// Kept as the library's promise: the automatic stash is never dropped, also after it was applied.
TEST_F(PullTest, EachAutomaticStashPullLeavesItsStash) {
  std::vector<std::string> returned;
  for (const std::string round : {"1", "2"}) {
    upstream.commitFile("up" + round + ".txt", "upstream\n", "upstream " + round);
    // In the second round a.txt already holds the change brought back by the first. The new text
    // is stashed separately, so the older stash must neither be reused nor replaced.
    repo.write("a.txt", "local " + round + "\n");
    EXPECT_EQ(pull(options(PullStrategy::fastForward, true)), "<no error>");
    ASSERT_TRUE(stash);
    // Inserted at the front because stashes() lists the newest first.
    returned.insert(returned.begin(), *stash);
  }
  EXPECT_EQ(stashes(), returned);
  EXPECT_EQ(repo.read("a.txt"), "local 2\n");
}

TEST_F(PullTest, AConflictingApplyKeepsTheMergeAndNamesTheStash) {
  diverge();
  // The merge itself succeeds, as the local edit of a.txt is in the stash by then. The conflict
  // arises when the stash is applied on top of upstream's a.txt.
  const std::string changed = upstream.commitFile("a.txt", "upstream a\n", "upstream a");
  repo.write("a.txt", "local a\n");
  const std::string error = pull(options(PullStrategy::merge, true));
  const std::vector<std::string> kept = stashes();
  ASSERT_EQ(kept.size(), 1U);
  // Only the beginning and the end are fixed; what stands between them is not compared.
  EXPECT_TRUE(error.starts_with("远程提交已整合，但恢复本地文件时遇到问题。\n")) << error;
  EXPECT_TRUE(error.ends_with(keptStash(kept[0]))) << error;
  // The merge commit stays despite the failed restore. Its second parent is `changed`, the commit
  // added after diverge().
  EXPECT_EQ(git({"rev-list", "--parents", "-n1", "HEAD"}), repo.head() + " " + localHead + " " + changed);
}

TEST_F(PullTest, ACallerCancelledDuringTheStashPushStillLearnsOfTheStash) {
  diverge();
  repo.write("a.txt", "local\n");
  const PullContext context = prepare();
  // Keeps the push running for up to 30 seconds after it has stored the stash, so the stop arrives
  // while the stash exists but its command has not returned.
  observed.shim.cue({.pattern = "stash push", .action = GitShim::Action::sleepAfter, .seconds = 30});
  std::stop_source stop;
  // Declared after `stop`, so the thread is joined before the stop source it uses is destroyed.
  const std::jthread stopper = test::stopOnceStashed(repo, stop);
  const std::string error =
      vellErrorText([&] { observed.service.pull(context, options(PullStrategy::merge, true), stop.get_token()); });
  const std::vector<std::string> kept = stashes();
  ASSERT_EQ(kept.size(), 1U);
  // A bare cancellation text would leave the caller unaware that the local changes now sit in a
  // stash.
  EXPECT_EQ(error, "操作已取消。" + keptStash(kept[0]));
  EXPECT_EQ(repo.head(), localHead);
  EXPECT_FALSE(ran("-c"));
}

// Once the stash exists, every failure names it, whatever failed; the stash stays.
TEST(PullAutomaticStashTest, EveryFailureAfterThePushNamesTheStash) {
  enum class Act { edit, stop, none };
  // `run` and `event` pick the moment and `act` what happens then. A `cue` lets a command fail
  // instead, and `conflict` sets up the upstream commit before the pull.
  struct Case {
    const char* name;
    std::string run;  // the run to act at
    ProcessEvent event;
    Act act;
    std::optional<GitShim::Cue> cue;
    std::string error;  // before the note; empty: git's own text
    bool conflict = false;
  };
  // The cases follow the pull's course. An edit right after the push stops the integration, and
  // one right after the merge stops the restore, so neither the merge nor the stash is laid over
  // another program's file.
  const std::vector<Case> cases{
      {"an edit after the push", "stash push", ProcessEvent::exited, Act::edit, std::nullopt,
       "整合前工作树已变化，已停止 Pull。"},
      {"a stop before the merge", "-c merge.autostash=false", ProcessEvent::starting, Act::stop, std::nullopt,
       "操作已取消。"},
      {"an edit after the merge", "-c merge.autostash=false", ProcessEvent::exited, Act::edit, std::nullopt,
       "整合后工作树已变化，请手动恢复贮藏。"},
      {"a failing first lookup", "", ProcessEvent::exited, Act::none,
       GitShim::Cue{.pattern = "stash list", .status = 1, .error = "fatal: boom\n"}, "fatal: boom"},
      {"a conflicting merge", "", ProcessEvent::exited, Act::none, std::nullopt, "", true},
  };
  for (const Case& entry : cases) {
    Clone clone;
    clone.diverge();
    if (entry.conflict) {
      // Both sides now add mine.txt with different contents, so the merge itself conflicts and the
      // stash is never reached for.
      clone.upstream.commitFile("mine.txt", "theirs\n", "conflict");
      clone.upstreamHead = clone.upstream.head();
    }
    clone.repo.write("a.txt", "local\n");
    std::stop_source stop;
    clone.observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
      // Act::none is tested first because an empty `run` is a prefix of every command line.
      if (entry.act == Act::none || event != entry.event || !ObservedService::line(request).starts_with(entry.run)) {
        return;
      }
      // Differs from the stashed text and from the committed one, so the file matches no state the
      // pull could expect.
      if (entry.act == Act::edit) clone.repo.write("a.txt", "another program\n");
      if (entry.act == Act::stop) stop.request_stop();
    };
    if (entry.cue) clone.observed.shim.cue(*entry.cue);

    const std::string error = clone.pull(options(PullStrategy::merge, true), stop.get_token());
    const std::vector<std::string> kept = clone.stashes();
    ASSERT_EQ(kept.size(), 1U) << entry.name;
    EXPECT_TRUE(error.ends_with(keptStash(kept[0]))) << entry.name << ": " << error;
    if (!entry.error.empty()) {
      EXPECT_EQ(error, entry.error + keptStash(kept[0])) << entry.name;
    }
    // For the conflicting merge git's wording is not fixed, but some reason has to stand before
    // the note.
    EXPECT_NE(error, keptStash(kept[0])) << entry.name;
  }
}

// git would change the index and worktree, or stash the changes, before it failed on the lock.
TEST(PullRefLocksTest, AHeldHeadOrBranchLockRefusesBeforeAnythingChanges) {
  for (const std::string lock : {"HEAD.lock", "refs/heads/main.lock"}) {
    Clone clone;
    clone.upstream.commitFile("up.txt", "upstream\n", "upstream");
    // With autoStash on, this file would be stashed if the lock were noticed too late.
    clone.repo.write("new.txt", "untracked\n");
    // Both places count: HEAD.lock at the top of .git and the lock beside the branch's own ref.
    // The content is checked afterwards to show that the foreign lock was left alone.
    clone.repo.write(".git/" + lock, "foreign\n");
    const std::string tracking = clone.tracking();
    EXPECT_EQ(clone.pull(options(PullStrategy::fastForward, true)),
              "Git " + lock + " 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
    EXPECT_EQ(clone.tracking(), tracking) << "nothing was fetched";
    EXPECT_EQ(clone.repo.read(".git/" + lock), "foreign\n");
    EXPECT_EQ(clone.repo.head(), clone.base);
    EXPECT_EQ(clone.stashes(), std::vector<std::string>{});
    EXPECT_EQ(clone.repo.read("new.txt"), "untracked\n");
  }
}

// ---- Ignored files in the way ----

TEST(PullIgnoredFilesTest, AnIntegrationThatWouldOverwriteAnIgnoredFileChangesNothing) {
  // Names the file at risk, so the user knows what to save. The ignored file is not part of an
  // automatic stash, so autoStash does not protect it.
  const std::string refusal = "整合可能覆盖已忽略文件，已停止并保留数据：gen.txt。请先手动保存。";

  {  // A fast-forward that brings gen.txt.
    Clone clone;
    clone.upstreamHead = clone.upstream.commitFile("gen.txt", "upstream\n", "upstream");
    // Written to info/exclude and not to a .gitignore, so the rule itself does not count as a
    // local change.
    clone.repo.write(".git/info/exclude", "gen.txt\n");
    clone.repo.write("gen.txt", "mine\n");
    EXPECT_EQ(clone.pull(options(PullStrategy::fastForward, true)), refusal);
    EXPECT_EQ(clone.repo.read("gen.txt"), "mine\n");
    EXPECT_EQ(clone.repo.head(), clone.base);
  }
  {  // A rebase that replays the deletion of gen.txt, now ignored; a merge does not touch it.
    for (const PullStrategy strategy : {PullStrategy::rebase, PullStrategy::merge}) {
      Clone clone;
      clone.diverge();
      clone.repo.commitFile("gen.txt", "generated\n", "add");
      clone.repo.remove("gen.txt");
      // Neither the tip of this branch nor the upstream tree holds gen.txt; only the two commits
      // in between touch it.
      const std::string head = clone.repo.commit("delete");
      clone.repo.write(".git/info/exclude", "gen.txt\n");
      clone.repo.write("gen.txt", "mine\n");
      const std::string error = clone.pull(options(strategy));
      EXPECT_EQ(clone.repo.read("gen.txt"), "mine\n");
      // The rebase would write gen.txt when it replays the first commit and delete it with the
      // second. A merge compares the end states, which both lack the file, so it may go on.
      if (strategy == PullStrategy::rebase) {
        EXPECT_EQ(error, refusal);
        EXPECT_EQ(clone.repo.head(), head);
      } else {
        EXPECT_EQ(error, "<no error>");
      }
    }
  }
  {  // An unborn branch brought to a commit that holds an ignored file's path.
    Clone clone;
    TempRepo empty = clone.unbornClone();
    empty.write(".git/info/exclude", "a.txt\n");
    empty.write("a.txt", "mine\n");
    const PullContext context = clone.observed.service.preparePull(empty.root());
    // With no commit yet, moving to the fetched commit writes its whole tree, so a.txt on disk is
    // in the way.
    EXPECT_EQ(vellErrorText([&] { clone.observed.service.pull(context, options(PullStrategy::fastForward)); }),
              "整合可能覆盖已忽略文件，已停止并保留数据：a.txt。请先手动保存。");
    EXPECT_EQ(empty.read("a.txt"), "mine\n");
    // Status 1 means that HEAD still names no commit.
    EXPECT_EQ(empty.run({"rev-parse", "--verify", "-q", "HEAD"}).status, 1);
  }
}

// ---- Protection of ignored files ----

// A repository with a commit `target` on a side branch, main checked out at the base, and ignore rules
// in .git/info/exclude written after every commit.
struct IgnoredFiles {
  // The target's files are committed on the side branch, and returning to main takes them off the
  // disk. What ignore() writes later is therefore the ignored copy and not a tracked one.
  explicit IgnoredFiles(const std::vector<std::string>& targetFiles) {
    repo.commitFile("base.txt", "base\n");
    repo.git({"switch", "-q", "-c", "target"});
    for (const std::string& file : targetFiles) repo.write(file, "from the target\n");
    target = repo.commit("target");
    repo.checkout("main");
  }
  void ignore(const std::string& rules, const std::vector<std::string>& files) const {
    repo.write(".git/info/exclude", rules);
    // The content includes the file's name, so a test can tell that this copy, and not the
    // target's, is still there.
    for (const std::string& file : files) repo.write(file, "ignored " + file + "\n");
  }
  // Without `replayFrom` only the target's tree is considered. A commit there stands for a rebase
  // and adds the paths of the commits it would replay.
  std::string protect(const std::optional<std::string>& replayFrom = std::nullopt) {
    return vellErrorText([&] {
      detail::protectIgnoredFiles(detail::uncheckedRoot(observed.service.commandLine(), repo.root(), {}), target,
                                  replayFrom);
    });
  }

  TempRepo repo;
  std::string target;
  test::ObservedService observed{repo};
};

TEST(ProtectIgnoredFilesTest, RefusesAnIgnoredFileThatTheTargetWouldWrite) {
  struct Case {
    const char* name;
    std::vector<std::string> targetFiles;
    std::string rules;
    std::vector<std::string> ignoredFiles;
    std::string error;
  };
  // A clash is an equal path or one path being a directory of the other: build against build/x, or
  // out/log against out. The shared text must end at a slash, so a does not clash with a.txt, nor
  // dir with dir.d/x. Of a.log, m.log and z.log, the first is not in the target, so m.log is
  // named.
  const std::vector<Case> cases{
      {"same path",
       {"gen/cache.bin"},
       "cache.bin\n",
       {"gen/cache.bin"},
       "整合可能覆盖已忽略文件，已停止并保留数据：gen/cache.bin。请先手动保存。"},
      {"a directory where the file is",
       {"build/x"},
       "/build\n",
       {"build"},
       "整合可能覆盖已忽略文件，已停止并保留数据：build。请先手动保存。"},
      {"a file where its directory is",
       {"out"},
       "out/\n",
       {"out/log"},
       "整合可能覆盖已忽略文件，已停止并保留数据：out/log。请先手动保存。"},
      {"the first ignored file is named",
       {"m.log", "z.log"},
       "*.log\n",
       {"a.log", "z.log", "m.log"},
       "整合可能覆盖已忽略文件，已停止并保留数据：m.log。请先手动保存。"},
      {"only a textual prefix", {"a.txt", "dir.d/x"}, "/a\n/dir\n", {"a", "dir"}, "<no error>"},
      {"another letter case", {"Readme.tmp"}, "*.tmp\n", {"readme.tmp"}, "<no error>"},
  };
  for (const Case& entry : cases) {
    IgnoredFiles fixture(entry.targetFiles);
    fixture.ignore(entry.rules, entry.ignoredFiles);
    EXPECT_EQ(fixture.protect(), entry.error) << entry.name;
    for (const std::string& file : entry.ignoredFiles) {
      // Holds for the refused and the accepted cases alike: the check itself must not touch the
      // files.
      EXPECT_EQ(fixture.repo.read(file), "ignored " + file + "\n") << entry.name;
    }
  }
}

TEST(ProtectIgnoredFilesTest, WithoutIgnoredFilesOnlyTheirListingRuns) {
  IgnoredFiles fixture({"a.txt"});
  fixture.observed.newRuns();
  // A replay start is passed on purpose: with no ignored files there is nothing to lose, so
  // neither the target's tree nor the replayed commits are read.
  EXPECT_EQ(fixture.protect(fixture.repo.head()), "<no error>");
  EXPECT_EQ(fixture.observed.newRuns(),
            (std::vector<std::string>{"ls-files --others --ignored --exclude-standard -z"}));
}

// A local commit added gen.txt and a later one deleted it; gen.txt is now an ignored file on disk. The
// target's tree does not hold it, but a rebase replays both commits.
TEST(ProtectIgnoredFilesTest, ARebaseAlsoProtectsThePathsItsReplayedCommitsTouch) {
  IgnoredFiles fixture({"z.log"});
  fixture.repo.commitFile("gen.txt", "generated\n", "add");
  fixture.repo.remove("gen.txt");
  const std::string head = fixture.repo.commit("delete");
  fixture.ignore("gen.txt\n", {"gen.txt"});

  fixture.observed.newRuns();
  // Accepted, because the target's tree holds z.log and not gen.txt. The same files are refused in
  // the next call, where the replayed commits count too.
  EXPECT_EQ(fixture.protect(), "<no error>");
  EXPECT_EQ(fixture.protect(head), "整合可能覆盖已忽略文件，已停止并保留数据：gen.txt。请先手动保存。");
  const std::vector<std::string> runs = fixture.observed.newRuns();
  // The first call takes two runs, the listing and the tree; the second repeats them and adds two,
  // so its tree is index 3. The assertion guards the indexing.
  ASSERT_EQ(runs.size(), 6U);
  EXPECT_EQ(runs[3], "ls-tree -r --name-only -z " + fixture.target);
  // target..head gives the commits a rebase would replay. Merges are left out, and the diff-tree
  // run below reads its commits from standard input.
  EXPECT_EQ(runs[4], "rev-list --no-merges " + fixture.target + ".." + head);
  EXPECT_EQ(runs[5], "diff-tree --stdin --root --no-commit-id --name-only -r -z");

  // Named in the ignored files' order, not in the candidates' (the tree's paths come first).
  fixture.ignore("gen.txt\n*.log\n", {"gen.txt", "z.log"});
  // Without the replay z.log is the only ignored file the target would write, so gen.txt is not
  // named although it is listed first.
  EXPECT_EQ(fixture.protect(), "整合可能覆盖已忽略文件，已停止并保留数据：z.log。请先手动保存。");
  EXPECT_EQ(fixture.protect(head), "整合可能覆盖已忽略文件，已停止并保留数据：gen.txt。请先手动保存。");
}

}  // namespace
}  // namespace vell
