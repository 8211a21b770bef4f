// Reset preparation and reset, revert and cherry-pick of a history commit in real repositories: the
// counts of the context, the refusals before and under the gate, the hard reset's collision check
// under both answers of the volume, the mainline rules, the reflog entry and the fetch-only mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::GitShim;
using test::ObservedService;
using test::TempRepo;
using test::vellErrorText;
using Request = GitService::CommitActionRequest;

// Takes a string of any form, which lets tests pass malformed hashes. All other fields keep their
// empty defaults.
Commit commitWith(std::string oid, std::vector<std::string> parents = {}) {
  Commit commit{};
  commit.oid = std::move(oid);
  commit.parents = std::move(parents);
  return commit;
}

// Reads the parents from git, as the mainline rules depend on how many there are. Hashes are 40
// characters with one space between, hence the step of 41: two parents give 81 characters and
// starts at 0 and 41. For a root commit only the line break is printed, and without it the loop
// does not run.
Commit commitOf(const TempRepo& repo, const std::string& revision) {
  const std::string oid = repo.git({"rev-parse", revision}).substr(0, 40);
  std::vector<std::string> parents;
  std::string listed = repo.git({"log", "-1", "--format=%P", oid});
  listed.pop_back();
  for (std::size_t start = 0; start < listed.size(); start += 41) parents.push_back(listed.substr(start, 40));
  return commitWith(oid, parents);
}

// The history is a.txt, then build/out.txt, then the removal of build. A reset to HEAD~1 therefore
// has to write build/out.txt again, which is what the collision test relies on.
class CommitActionTest : public testing::Test {
 protected:
  CommitActionTest() {
    repo.commitFile("a.txt", "a\n");
    repo.commitFile("build/out.txt", "out\n");
    // Read before the third commit, so this is the commit that added a.txt. Once the constructor
    // is done it is HEAD~2.
    first = repo.git({"rev-parse", "HEAD~1"}).substr(0, 40);
    repo.remove("build");
    repo.commit("drop build");
  }

  std::string prepareError(const std::string& expectedHead, const std::string& branch = "main") {
    return vellErrorText([&] { service().prepareReset(repo.root(), commitOf(repo, "HEAD~1"), expectedHead, branch); });
  }
  // The target is HEAD itself, since the number concerns the worktree and index and not the commit
  // to reset to.
  std::int64_t count() {
    return service().prepareReset(repo.root(), commitOf(repo, "HEAD"), repo.head(), "main").trackedChangeCount();
  }
  // Fills in the current commit and "main" where the request leaves them open, so a test names
  // only the value it wants to be wrong. An empty expectedHead thus cannot be passed on as such.
  std::string act(const Commit& target, Request request) {
    if (request.expectedHead.empty()) request.expectedHead = repo.head();
    if (!request.expectedBranch) request.expectedBranch = "main";
    return vellErrorText([&] { service().commitAction(repo.root(), target, request); });
  }
  // The revision is resolved anew on each call, so after a successful reset HEAD~1 means one
  // commit further back.
  std::string reset(ResetMode mode, const std::string& revision = "HEAD~1") {
    return act(commitOf(repo, revision), Request{.action = CommitAction::reset, .resetMode = mode});
  }
  // Uses run() because git config exits with an error when the key is not set; the mark then reads
  // as an empty string.
  [[nodiscard]] std::string mark() const { return repo.run({"config", "branch.main.vellFetchOnly"}).output; }
  GitService& service() { return observed.service; }

  TempRepo repo;
  std::string first;
  // The lambda reads this at the time of the call, so a test can change the answer of the volume
  // between two resets.
  bool caseSensitive = true;
  ObservedService observed{repo, GitServiceOptions{.caseSensitiveNames = [this](const std::string&) {
                             return std::optional(caseSensitive);
                           }}};
};

TEST_F(CommitActionTest, PreparationCountsTrackedChanges) {
  repo.commitFile("r.txt", "rename me\n");
  repo.commitFile("z.txt", "z\n");
  EXPECT_EQ(count(), 0);
  // Untracked files, at the top or in a directory, leave the number at zero.
  repo.write("u1", "u\n");
  repo.write("dir/u2", "u\n");
  EXPECT_EQ(count(), 0);
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "and again\n");  // "MM": one entry
  EXPECT_EQ(count(), 1);
  repo.git({"mv", "r.txt", "moved.txt"});
  EXPECT_EQ(count(), 2);  // a rename counts once
  repo.write("z.txt", "unstaged\n");
  EXPECT_EQ(count(), 3);

  // The context keeps the target's hash, so a later reset can tell whether it was prepared for the
  // same commit.
  const ResetContext context = service().prepareReset(repo.root(), commitOf(repo, "HEAD~1"), repo.head(), "main");
  EXPECT_EQ(context.root(), repo.root());
  EXPECT_EQ(context.targetOID(), commitOf(repo, "HEAD~1").oid);
}

TEST_F(CommitActionTest, PreparationRefusesAMovedHeadAndAnEditBetweenTheCaptures) {
  const std::string head = repo.head();
  EXPECT_EQ(prepareError(first), "当前分支或 HEAD 已变化，请刷新后重新选择。");
  EXPECT_EQ(prepareError(head, "other"), "当前分支或 HEAD 已变化，请刷新后重新选择。");
  // The commit is unchanged, but without a branch the expected "main" no longer matches.
  repo.git({"switch", "-q", "--detach"});
  EXPECT_EQ(prepareError(head), "当前分支或 HEAD 已变化，请刷新后重新选择。");
  repo.checkout("main");

  repo.write("a.txt", "edited\n");
  int statusRuns = 0;
  // The edit comes just before the second status run. a.txt was modified already, so both runs
  // list it with the same letters and only a comparison of its content can tell them apart.
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::starting && ObservedService::line(request).starts_with("status") && ++statusRuns == 2) {
      repo.write("a.txt", "edited by another program\n");
    }
  };
  EXPECT_EQ(prepareError(head), "检查期间工作树发生变化，请重新发起 Reset。");
  observed.onRun = nullptr;

  TempRepo unborn;
  ObservedService fresh(unborn);
  const Commit any = commitWith(head);
  // Without a first commit, an empty expected hash is the matching one. The target does not exist
  // in this repository, and preparing still succeeds, so its existence is not checked at this
  // stage.
  EXPECT_EQ(vellErrorText([&] { fresh.service.prepareReset(unborn.root(), any, "", "main"); }), "<no error>");
  EXPECT_EQ(vellErrorText([&] { fresh.service.prepareReset(unborn.root(), any, head, "main"); }),
            "当前分支或 HEAD 已变化，请刷新后重新选择。");
}

TEST_F(CommitActionTest, RefusesMalformedIdsBeforeTheGate) {
  const std::string oid = commitOf(repo, "HEAD~1").oid;
  std::string upper = oid;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper case, one character too short, one too long, a letter outside the hexadecimal digits,
  // and text that git would read as an option.
  for (const std::string& bad : {upper, oid.substr(0, 39), oid + "a", std::string(40, 'g'), std::string("-q")}) {
    EXPECT_EQ(act(commitWith(bad), Request{.action = CommitAction::reset}), "提交标识无效，请刷新历史。") << bad;
  }
  // The list holds only the service's own runs, not those the test makes through `repo`. The bad
  // hashes were thus turned down before any git process started.
  EXPECT_TRUE(observed.newRuns().empty());
  // Well formed but absent from the repository: it passes the check of the form, and the error is
  // then git's own.
  EXPECT_EQ(act(commitWith(std::string(40, 'a')), Request{.action = CommitAction::revert}),
            "fatal: Needed a single revision");
}

TEST_F(CommitActionTest, SharedChecksRefuseAStaleView) {
  const Commit target = commitOf(repo, "HEAD~1");
  EXPECT_EQ(act(target, Request{.action = CommitAction::reset, .expectedHead = first}),
            "HEAD 已被其他操作修改，请刷新后重试。");
  EXPECT_EQ(act(target, Request{.action = CommitAction::revert, .expectedBranch = "other"}),
            "当前分支已变化或处于 detached HEAD，请刷新。");
  // Git treats this file as the sign of an unfinished merge, so writing it is enough to simulate
  // one.
  repo.write(".git/MERGE_HEAD", repo.head());
  EXPECT_EQ(act(target, Request{.action = CommitAction::cherryPick}), "请先完成或中止当前 Git 操作。");
  repo.remove(".git/MERGE_HEAD");
  // The hash exists but names a tree, so the lookup has to ask for a commit explicitly. Only the
  // end of the message is compared, because git's text before it contains the hash.
  const std::string tree = repo.git({"rev-parse", "HEAD^{tree}"}).substr(0, 40);
  EXPECT_TRUE(
      act(commitWith(tree), Request{.action = CommitAction::revert})
          .ends_with(
              "expected commit type, but the object dereferences to tree type\nfatal: Needed a single revision"));
}

TEST_F(CommitActionTest, HardResetRefusesToOverwriteUntrackedOrIgnoredPaths) {
  struct Case {
    std::vector<std::string> files;  // created untracked
    std::string ignore;              // the .git/info/exclude line
    bool caseSensitive;
    const char* error;
  };
  // The target writes build/out.txt. In turn: the same path, a file where the directory must go, a
  // directory where the file must go, and the same path but ignored. A neighbour in build is no
  // collision, and "Build" is one only if the volume ignores case.
  const Case cases[] = {
      {{"build/out.txt"}, "", true, "Hard Reset 会覆盖未跟踪或已忽略的路径：build/out.txt。请先移走该路径。"},
      {{"build"}, "", true, "Hard Reset 会覆盖未跟踪或已忽略的路径：build。请先移走该路径。"},
      {{"build/out.txt/x"}, "", true, "Hard Reset 会覆盖未跟踪或已忽略的路径：build/out.txt/x。请先移走该路径。"},
      {{"build/out.txt"}, "build/", true, "Hard Reset 会覆盖未跟踪或已忽略的路径：build/out.txt。请先移走该路径。"},
      {{"build/other.o"}, "*.o", true, "<no error>"},
      {{"Build"}, "", false, "Hard Reset 会覆盖未跟踪或已忽略的路径：Build。请先移走该路径。"},
      {{"Build"}, "", true, "<no error>"},
  };
  const std::string head = repo.head();
  for (const Case& c : cases) {
    // The cases without an error do move the branch, so each round first returns to the original
    // commit. The clean with -x then removes ignored files as well.
    repo.git({"reset", "-q", "--hard", head});
    repo.git({"clean", "-qfdx"});
    repo.write(".git/info/exclude", c.ignore + "\n");
    for (const std::string& file : c.files) repo.write(file, "precious\n");
    caseSensitive = c.caseSensitive;
    EXPECT_EQ(reset(ResetMode::hard), c.error) << c.files[0];
    // A refused reset has to leave both the file and the branch as they were.
    if (std::string(c.error) != "<no error>") {
      EXPECT_EQ(repo.read(c.files[0]), "precious\n");
      EXPECT_EQ(repo.head(), head);
    }
  }

  repo.git({"reset", "-q", "--hard", head});
  repo.git({"clean", "-qfdx"});
  observed.newRuns();
  EXPECT_EQ(reset(ResetMode::hard), "<no error>");
  // With no untracked or ignored file there is nothing to collide with, so the target's tree is
  // not even listed.
  for (const std::string& run : observed.newRuns()) EXPECT_FALSE(run.starts_with("ls-tree")) << run;
}

TEST_F(CommitActionTest, ResetsInEveryModeWithTheReflogEntryAndTheMark) {
  // Turns the reflog off in the repository's settings. The -c option that the service puts on the
  // command line takes precedence over them.
  repo.git({"config", "core.logAllRefUpdates", "false"});
  repo.write("u", "untracked\n");
  for (const ResetMode mode : {ResetMode::soft, ResetMode::mixed, ResetMode::hard}) {
    // In the first round there is nothing to unset and git reports that as a failure, hence run().
    // Clearing the mark shows that each mode sets it anew.
    repo.run({"config", "--unset-all", "branch.main.vellFetchOnly"});
    const std::string head = repo.head();
    const std::string target = commitOf(repo, "HEAD~1").oid;
    observed.newRuns();
    EXPECT_EQ(reset(mode), "<no error>");
    const auto runs = observed.shim.runs();
    // Searches backwards for the latest reset, with a space on both sides because the -c option
    // comes before the command. From here on the name hides the fixture's reset(), which was
    // called just above.
    const auto reset = std::find_if(runs.rbegin(), runs.rend(),
                                    [](const auto& run) { return run.line().find(" reset ") != std::string::npos; });
    ASSERT_NE(reset, runs.rend());
    // This variable would replace the word "reset" at the start of the reflog entry that is
    // checked below.
    EXPECT_FALSE(reset->environment.contains("GIT_REFLOG_ACTION"));
    EXPECT_EQ(repo.head(), target);
    EXPECT_EQ(mark(), "true\n");
    EXPECT_TRUE(repo.git({"log", "-g", "-1", "--format=%gs", "refs/heads/main"}).starts_with("reset: moving to "));
    // Puts the branch back for the next round. It adds a reflog entry of its own, so it has to
    // come after the check of the entry.
    repo.git({"reset", "-q", "--hard", head});
  }
  const auto lines = observed.shim.lines();
  const std::string target = commitOf(repo, "HEAD~1").oid;
  // The target is the same hash in every round because the branch was put back each time. Only the
  // hard reset carries the submodule option.
  for (const std::string& line :
       {"-c core.logAllRefUpdates=true reset --soft " + target, "-c core.logAllRefUpdates=true reset --mixed " + target,
        "-c core.logAllRefUpdates=true reset --hard --no-recurse-submodules " + target}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_EQ(repo.read("u"), "untracked\n");

  // A held config.lock: the reset stands, the mark is not written, the reflog still protects.
  repo.run({"config", "--unset-all", "branch.main.vellFetchOnly"});
  // The mark is cleared before this file exists, since git config needs the same lock to write.
  repo.write(".git/config.lock", "held\n");
  EXPECT_EQ(reset(ResetMode::mixed), "<no error>");
  EXPECT_EQ(repo.read(".git/config.lock"), "held\n");
  repo.remove(".git/config.lock");
  EXPECT_EQ(mark(), "");
  EXPECT_TRUE(repo.git({"log", "-g", "-1", "--format=%gs", "refs/heads/main"}).starts_with("reset: moving to "));
}

TEST_F(CommitActionTest, AResetRefusesAStaleContext) {
  const Commit target = commitOf(repo, "HEAD~1");
  auto prepared = [&] { return service().prepareReset(repo.root(), target, repo.head(), "main"); };
  // An empty commit stands for the usual target; passing another one pairs the context with a
  // commit it was not prepared for.
  const auto withContext = [&](const ResetContext& context, const Commit& to = Commit{}) {
    return act(to.oid.empty() ? target : to,
               Request{.action = CommitAction::reset, .resetMode = ResetMode::soft, .resetContext = context});
  };
  ResetContext context = prepared();
  // An untracked file is not part of the number shown to the user, but it still makes the context
  // stale.
  repo.write("new-untracked", "x\n");
  EXPECT_EQ(withContext(context), "确认后工作树、HEAD 或暂存区已变化，请刷新后重新发起 Reset。");
  context = prepared();
  EXPECT_EQ(withContext(context, commitOf(repo, "HEAD~2")),
            "确认后工作树、HEAD 或暂存区已变化，请刷新后重新发起 Reset。");
  // The same repository under another spelling of its root.
  std::filesystem::create_symlink(repo.root(), repo.dir().path("link"));
  // Preparing through the link works. The reset is then refused because the context's root differs
  // from the path given to commitAction.
  const ResetContext linked = service().prepareReset(repo.dir().path("link"), target, repo.head(), "main");
  EXPECT_EQ(withContext(linked), "确认后工作树、HEAD 或暂存区已变化，请刷新后重新发起 Reset。");

  context = prepared();
  int statusRuns = 0;
  // The first status run still agrees with the context; the edit comes just before the second.
  // That second look has its own message, which tells this case from a change made before the
  // call.
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    if (event == ProcessEvent::starting && ObservedService::line(request).starts_with("status") && ++statusRuns == 2) {
      repo.write("a.txt", "edited during the checks\n");
    }
  };
  EXPECT_EQ(withContext(context), "执行前工作树再次变化，请重新发起 Reset。");
  observed.onRun = nullptr;
  EXPECT_EQ(repo.head(), commitOf(repo, "HEAD").oid);
  EXPECT_EQ(mark(), "");
  // Undoes only the edit to a.txt. The untracked file from above stays and does no harm, because a
  // freshly prepared context includes it.
  repo.git({"checkout", "--", "a.txt"});
  EXPECT_EQ(withContext(prepared()), "<no error>");
  EXPECT_EQ(mark(), "true\n");
}

TEST_F(CommitActionTest, AKilledResetLeavesTheBranchUnmarkedAndTheLockInPlace) {
  // The process dies before git does anything. The mark must then stay unset, as it would claim a
  // reset that never happened.
  observed.shim.cue({.pattern = " reset --mixed", .action = GitShim::Action::killBefore});
  EXPECT_NE(reset(ResetMode::mixed), "<no error>");
  EXPECT_EQ(mark(), "");
  repo.write(".git/HEAD.lock", "held\n");
  EXPECT_EQ(reset(ResetMode::hard), "Git HEAD.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
  EXPECT_EQ(repo.read(".git/HEAD.lock"), "held\n");
  repo.remove(".git/HEAD.lock");
  repo.write(".git/refs/heads/main.lock", "held\n");
  EXPECT_EQ(reset(ResetMode::soft), "Git refs/heads/main.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
  EXPECT_EQ(repo.read(".git/refs/heads/main.lock"), "held\n");
  EXPECT_EQ(mark(), "");
}

TEST_F(CommitActionTest, RevertAndCherryPickNeedACleanTreeAndAValidMainline) {
  // A merge commit of two parents on "main".
  repo.branch("side", "HEAD~1");
  repo.checkout("side");
  repo.commitFile("s.txt", "side\n");
  repo.checkout("main");
  repo.git({"merge", "-q", "--no-edit", "side"});
  // The merge has "main" as its first parent and "side" as its second; HEAD^2 is the tip of
  // "side", a commit with one parent.
  const Commit merge = commitOf(repo, "HEAD");
  const Commit ordinary = commitOf(repo, "HEAD^2");
  ASSERT_EQ(merge.parents.size(), 2U);

  struct Case {
    CommitAction action;
    Commit target;
    std::optional<std::int64_t> mainline;
    const char* error;
  };
  // For two parents only 1 and 2 are valid, so 3, 0 and no number get the same message. For an
  // ordinary commit even 1 is refused.
  for (const Case& c : {Case{CommitAction::cherryPick, merge, 3, "合并提交需要选择主线父提交。"},
                        Case{CommitAction::revert, merge, std::nullopt, "合并提交需要选择主线父提交。"},
                        Case{CommitAction::revert, merge, 0, "合并提交需要选择主线父提交。"},
                        Case{CommitAction::revert, ordinary, 1, "此提交不需要选择主线父提交。"}}) {
    EXPECT_EQ(act(c.target, Request{.action = c.action, .mainline = c.mainline}), c.error);
  }
  // The runs of all four cases are still in the list, and none of them got as far as the action.
  for (const std::string& run : observed.newRuns()) {
    EXPECT_FALSE(run.starts_with("revert") || run.starts_with("cherry-pick")) << run;
  }

  // An untracked file alone is enough for both actions to be refused.
  repo.write("u", "untracked\n");
  EXPECT_EQ(act(ordinary, Request{.action = CommitAction::revert}),
            "请先提交或暂存到 Stash 当前工作树的改动，再执行 revert。");
  EXPECT_EQ(act(ordinary, Request{.action = CommitAction::cherryPick}),
            "请先提交或暂存到 Stash 当前工作树的改动，再执行 cherry-pick。");
  repo.remove("u");

  // The reset mode is set on purpose: a revert takes no notice of it. With mainline 1 the changes
  // that came from "side" are undone, so s.txt disappears.
  EXPECT_EQ(act(merge, Request{.action = CommitAction::revert, .resetMode = ResetMode::hard, .mainline = 1}),
            "<no error>");
  // The revert is the last run, so nothing is written after it. The fetch-only mark belongs to the
  // reset alone.
  EXPECT_EQ(observed.newRuns().back(), "revert --no-edit --mainline 1 " + merge.oid);
  EXPECT_FALSE(std::filesystem::exists(repo.path("s.txt")));
  EXPECT_EQ(mark(), "");

  repo.git({"reset", "-q", "--hard", "HEAD~1"});
  // side~1 is the commit that added build/out.txt. Seen from parent 2, the merge's change is the
  // removal of that file, so the pick applies here without a conflict.
  repo.git({"switch", "-q", "-c", "pick", "side~1"});
  EXPECT_EQ(act(merge, Request{.action = CommitAction::cherryPick, .mainline = 2, .expectedBranch = "pick"}),
            "<no error>");
  EXPECT_EQ(observed.newRuns().back(), "cherry-pick --no-edit --mainline 2 " + merge.oid);
}

TEST_F(CommitActionTest, ACherryPickConflictStaysAndBlocksTheNextCall) {
  repo.branch("side", "HEAD~1");
  repo.checkout("side");
  repo.commitFile("a.txt", "side\n");
  // Both branches replace the same single line of a.txt, so picking this commit onto "main" has to
  // conflict.
  const Commit picked = commitOf(repo, "HEAD");
  repo.checkout("main");
  repo.commitFile("a.txt", "main\n");
  const std::string error = act(picked, Request{.action = CommitAction::cherryPick});
  EXPECT_NE(error.find("could not apply"), std::string::npos) << error;
  // The service does not abort the failed pick: git's state file stays for the user to resolve or
  // abort, and it is what makes the next call refuse.
  EXPECT_TRUE(std::filesystem::exists(repo.path(".git/CHERRY_PICK_HEAD")));
  EXPECT_EQ(act(picked, Request{.action = CommitAction::reset}), "请先完成或中止当前 Git 操作。");
}

}  // namespace
}  // namespace vell
