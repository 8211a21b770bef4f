// Merge or rebase of a chosen ref and the end of an operation in progress, in real repositories: the
// stale-state refusals before any change, conflicts left in progress, and every way of continuing,
// aborting or skipping, with the exact git runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/ref_names.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::ObservedService;
using test::TempRepo;
using test::vellErrorText;
using Resolution = GitService::OperationResolution;

// The constructor leaves main checked out with main and feature one commit apart on each side of a
// shared base. They touch different files, so a merge makes a true merge commit, a rebase has one
// commit to replay, and neither conflicts. Tests that need a conflict call makeConflict first.
class MergeRebaseTest : public testing::Test {
 protected:
  MergeRebaseTest() {
    repo.commitFile("a.txt", "a\n");
    repo.branch("feature");
    repo.checkout("feature");
    repo.commitFile("f.txt", "feature\n");
    repo.checkout("main");
    repo.commitFile("m.txt", "main\n");
    // An editor that would leave a marker: it must never run.
    repo.git({"config", "core.editor", "touch " + repo.path("editor-ran")});
    // Moves the seen mark past whatever is logged so far, so the next newRuns call returns just
    // what the test itself causes.
    observed.newRuns();
  }

  // Reads the oid at the time of the call, so a test makes a ref stale by keeping the result and
  // moving the branch afterwards. rev-parse ends its output with a newline, and substr keeps the
  // 40 hex digits before it.
  [[nodiscard]] GitRef ref(const std::string& fullName) const {
    return GitRef{.fullName = fullName,
                  .name = fullName,
                  .oid = repo.git({"rev-parse", fullName}).substr(0, 40),
                  .kind = RefKind::local,
                  .upstream = "",
                  .peeledOID = std::nullopt,
                  .upstreamRef = std::nullopt};
  }
  // The expected HEAD is read fresh for every call, so through this helper just the target or the
  // branch can be out of date. A nullopt branch stands for a view that showed a detached HEAD.
  std::string act(const GitRef& target, BranchAction action, const std::optional<std::string>& branch = "main") {
    return vellErrorText([&] { service().branchAction(repo.root(), target, action, repo.head(), branch); });
  }
  // A conflict on a.txt between main and "other".
  void makeConflict() {
    // main~1 is the base commit, where a.txt holds "a". Each side then replaces that same line,
    // "other" against "main side", which git cannot merge by itself.
    repo.branch("other", "main~1");
    repo.checkout("other");
    repo.commitFile("a.txt", "other\n");
    repo.checkout("main");
    repo.commitFile("a.txt", "main side\n");
    observed.newRuns();
  }
  [[nodiscard]] bool exists(const std::string& relative) const {
    return std::filesystem::exists(repo.path(".git/" + relative));
  }
  GitService& service() { return observed.service; }

  // Declared before observed, whose initializer takes it: members are constructed in the order of
  // declaration.
  TempRepo repo;
  ObservedService observed{repo};
};

TEST_F(MergeRebaseTest, MergesAndRebasesWithOneRunWithoutAnEditor) {
  EXPECT_EQ(act(ref("refs/heads/feature"), BranchAction::merge), "<no error>");
  const auto runs = observed.shim.runs();
  // back() on an empty vector is undefined, so the test stops here if nothing was logged.
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().line(), "merge --no-edit -- refs/heads/feature");
  // git prefers GIT_EDITOR over core.editor, so this value keeps the marker command set in the
  // constructor from running.
  EXPECT_EQ(runs.back().environment.at("GIT_EDITOR"), "/usr/bin/true");
  // A fast-forward would give 0 here; the count is 1 because both branches have a commit of their
  // own.
  EXPECT_EQ(repo.git({"rev-list", "--count", "--merges", "HEAD"}), "1\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Merge branch 'refs/heads/feature'\n");

  // HEAD~1 follows the first parent, which is main's own commit, so this undoes the merge and the
  // rebase starts from the same history.
  repo.git({"reset", "--hard", "HEAD~1"});
  observed.newRuns();
  EXPECT_EQ(act(ref("refs/heads/feature"), BranchAction::rebase), "<no error>");
  EXPECT_EQ(observed.newRuns().back(), "rebase -- refs/heads/feature");
  // main's single commit now sits directly on feature's tip, so its parent is that tip.
  EXPECT_EQ(repo.git({"rev-parse", "HEAD~1"}), repo.git({"rev-parse", "feature"}));
  EXPECT_FALSE(std::filesystem::exists(repo.path("editor-ran")));
}

TEST_F(MergeRebaseTest, RefusesAStaleViewBeforeAnyChange) {
  const GitRef feature = ref("refs/heads/feature");
  // The oid stays right and just the name lacks "refs/", so the refusal can come from nothing but
  // the form of the name. It comes before the first git run, as the empty log shows.
  GitRef invalid = feature;
  invalid.fullName = "heads/feature";
  EXPECT_EQ(act(invalid, BranchAction::merge), "引用名称无效，请刷新分支列表。");
  EXPECT_TRUE(observed.newRuns().empty());

  // Calls the service directly, because act would pass the current HEAD. Here feature's oid is
  // given as the expected HEAD while main is checked out.
  EXPECT_EQ(vellErrorText([&] {
              service().branchAction(repo.root(), feature, BranchAction::merge, feature.oid, std::string("main"));
            }),
            "HEAD 已被其他操作修改，请刷新后重试。");
  EXPECT_EQ(act(feature, BranchAction::merge, std::nullopt), "当前分支已变化或处于 detached HEAD，请刷新。");
  EXPECT_EQ(act(feature, BranchAction::merge, "feature"), "当前分支已变化或处于 detached HEAD，请刷新。");
  // Detaching stays on the same commit, so the HEAD check still passes and the branch check has to
  // refuse. Even a nullopt branch, which matches the detached state, is refused: the action needs
  // a current branch.
  repo.git({"switch", "-q", "--detach"});
  EXPECT_EQ(act(feature, BranchAction::rebase, std::nullopt), "当前分支已变化或处于 detached HEAD，请刷新。");
  EXPECT_EQ(act(feature, BranchAction::rebase), "当前分支已变化或处于 detached HEAD，请刷新。");
  repo.checkout("main");

  // Keeps the oid from before the update-ref below, so the name still resolves but to another
  // commit than the caller saw.
  GitRef moved = feature;
  repo.git({"update-ref", "refs/heads/feature", "main"});
  EXPECT_EQ(act(moved, BranchAction::merge), "所选引用已变化，请刷新后重试。");
  EXPECT_FALSE(exists("MERGE_HEAD"));
  GitRef gone = feature;
  // A well-formed name that does not exist gets past the form check and fails in git's lookup,
  // whose own message is reported.
  gone.fullName = "refs/heads/gone";
  EXPECT_EQ(act(gone, BranchAction::merge), "fatal: Needed a single revision");
  // The log was last read after the malformed name, so this covers every later refusal in the
  // test. Reading runs are allowed, a merge or rebase is not.
  for (const std::string& run : observed.newRuns()) {
    EXPECT_FALSE(run.starts_with("merge") || run.starts_with("rebase")) << run;
  }
}

TEST_F(MergeRebaseTest, AConflictFailsWithGitsReportAndStaysInProgress) {
  makeConflict();
  const std::string error = act(ref("refs/heads/other"), BranchAction::merge);
  EXPECT_NE(error.find("CONFLICT (content): Merge conflict in a.txt"), std::string::npos) << error;
  EXPECT_TRUE(exists("MERGE_HEAD"));
  // Continuing with a.txt still unmerged makes git refuse to commit. The position 0 means the
  // reported text begins with git's message, and MERGE_HEAD must survive so that the user can
  // resolve and try again.
  EXPECT_EQ(vellErrorText([&] {
              service().resolveOperation(repo.root(), GitOperation::merge, {});
            }).find("error: Committing is not possible because you have unmerged files."),
            0U);
  EXPECT_TRUE(exists("MERGE_HEAD"));

  repo.write("a.txt", "resolved\n");
  // Adding the file clears its unmerged index entries, which is what lets the continuation commit.
  repo.git({"add", "a.txt"});
  observed.newRuns();
  EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), GitOperation::merge, {}); }), "<no error>");
  // A merge is continued by a commit, and --no-edit takes the message git prepared when the merge
  // stopped, as the subject below confirms.
  EXPECT_EQ(observed.newRuns().back(), "commit --no-edit");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Merge branch 'refs/heads/other'\n");
  EXPECT_FALSE(exists("MERGE_HEAD"));
  EXPECT_FALSE(std::filesystem::exists(repo.path("editor-ran")));
}

TEST_F(MergeRebaseTest, RefusalsOfResolveRunNoChangingGit) {
  struct Case {
    GitOperation operation;
    Resolution resolution;
    const char* error;
  };
  // Nothing in progress: every operation and flag combination.
  for (const GitOperation operation :
       {GitOperation::merge, GitOperation::rebase, GitOperation::revert, GitOperation::cherryPick}) {
    // The check of the state comes before the check of the flags: skipping a merge gives the state
    // error here, but the "cannot skip" error once a merge is in progress.
    for (const Resolution resolution :
         {Resolution{}, Resolution{.abort = true}, Resolution{.skip = true}, Resolution{.abort = true, .skip = true}}) {
      EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), operation, resolution); }),
                "Git 操作状态已变化，请刷新。");
    }
  }
  makeConflict();
  act(ref("refs/heads/other"), BranchAction::merge);
  observed.newRuns();
  // With a merge in progress, skip is refused even when abort is set too, so the merge is not
  // aborted by that pair. Asking for a rebase fails because the operation found is another one.
  for (const Case& c : {Case{GitOperation::merge, {.skip = true}, "当前操作无法跳过。"},
                        Case{GitOperation::merge, {.abort = true, .skip = true}, "当前操作无法跳过。"},
                        Case{GitOperation::rebase, {}, "Git 操作状态已变化，请刷新。"}}) {
    EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), c.operation, c.resolution); }), c.error);
  }
  // The merge's own runs were dropped before the loop, so what remains is from the refusals, and
  // they may do no more than look up state.
  for (const std::string& run : observed.newRuns()) {
    EXPECT_TRUE(run.starts_with("rev-parse")) << run;
  }
  EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), GitOperation::merge, {.abort = true}); }),
            "<no error>");
  EXPECT_EQ(observed.newRuns().back(), "merge --abort");
  EXPECT_FALSE(exists("MERGE_HEAD"));
}

TEST_F(MergeRebaseTest, ContinuesBothRebaseFormsAndSkipsAndAbortsPicks) {
  makeConflict();
  // The two backends keep their state in different directories, rebase-merge and rebase-apply.
  // They are started with git directly to force each form, and both have to be recognised and
  // continued.
  for (const char* backend : {"--merge", "--apply"}) {
    repo.git({"reset", "--hard", "-q", "main"});
    ASSERT_NE(repo.run({"rebase", backend, "other"}).status, 0);
    repo.write("a.txt", "resolved\n");
    repo.git({"add", "a.txt"});
    observed.newRuns();
    EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), GitOperation::rebase, {}); }), "<no error>")
        << backend;
    EXPECT_EQ(observed.newRuns().back(), "rebase --continue");
    EXPECT_FALSE(exists("rebase-merge") || exists("rebase-apply"));
    // The rebase saved main's former tip in ORIG_HEAD. Going back to it gives the second backend
    // the same conflict to stop at.
    repo.git({"reset", "--hard", "-q", "ORIG_HEAD"});
  }

  // The commit that writes "main side" to a.txt. Picking it onto other conflicts, because that
  // line holds "other" there.
  const std::string mainTip = repo.head();
  repo.checkout("other");
  ASSERT_NE(repo.run({"cherry-pick", mainTip}).status, 0);
  observed.newRuns();
  // A pick in progress does not answer to revert: the last run is still a state lookup, so the
  // pick is untouched for the steps below.
  EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), GitOperation::revert, {}); }),
            "Git 操作状态已变化，请刷新。");
  EXPECT_TRUE(observed.newRuns().back().starts_with("rev-parse"));
  EXPECT_NE(vellErrorText([&] { service().resolveOperation(repo.root(), GitOperation::cherryPick, {}); }),
            "<no error>");  // conflicts left: git refuses, the pick stays
  EXPECT_TRUE(exists("CHERRY_PICK_HEAD"));
  EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), GitOperation::cherryPick, {.skip = true}); }),
            "<no error>");
  EXPECT_EQ(observed.newRuns().back(), "cherry-pick --skip");
  EXPECT_FALSE(exists("CHERRY_PICK_HEAD"));

  // Skipping left other's tip where it was, so the same pick conflicts again and can serve for the
  // abort.
  ASSERT_NE(repo.run({"cherry-pick", mainTip}).status, 0);
  observed.newRuns();
  EXPECT_EQ(vellErrorText([&] { service().resolveOperation(repo.root(), GitOperation::cherryPick, {.abort = true}); }),
            "<no error>");
  EXPECT_EQ(observed.newRuns().back(), "cherry-pick --abort");
  EXPECT_FALSE(exists("CHERRY_PICK_HEAD"));
}

}  // namespace
}  // namespace vell
