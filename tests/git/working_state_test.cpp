// The working-state capture and the idle guard in real repositories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/git/git_core.hpp"
#include "core/model/error.hpp"
#include "tests/git/roots.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// The SHA-256 digest of "hello\n", the content several tests write.
constexpr std::string_view kHelloDigest = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";

class WorkingStateTest : public testing::Test {
 protected:
  WorkingState capture(const std::string& root) const { return detail::workingState(test::checked(service, root)); }
  WorkingState capture() const { return capture(repo.root()); }
  // Takes the capture as an argument rather than making one, so a test can hand the guard a state
  // older than the repository and see which facts come from the capture and which are read afresh.
  std::string idleError(const WorkingState& state) const {
    return vellErrorText([&] { detail::requireIdle(test::asGiven(service, repo.root()), state); });
  }

  TempRepo repo;
  GitService service{std::string(test::kRealGit)};
};

TEST_F(WorkingStateTest, CleanWorktreeCapturesEqually) {
  const std::string head = repo.commitFile("a.txt", "a\n");
  const WorkingState first = capture();
  EXPECT_EQ(first.head, head);
  EXPECT_EQ(first.branch, "main");
  EXPECT_TRUE(first.status.empty());
  EXPECT_TRUE(first.contents.empty());
  // The index is kept as the raw output of "ls-files --stage -z": mode, blob ID, stage 0, a tab
  // and the path. The closing NUL is appended separately because a literal converted to a string
  // would end there.
  EXPECT_EQ(first.index, "100644 78981922613b2afb6025042ff6bd878ac1994e85 0\ta.txt" + std::string(1, '\0'));
  // Later comparisons rest on this: two captures with no change between them are equal, field by
  // field.
  EXPECT_EQ(capture(), first);
}

TEST_F(WorkingStateTest, UnbornBranch) {
  repo.write("new.txt", "hello\n");
  ::chmod(repo.path("new.txt").c_str(), 0644);
  const WorkingState state = capture();
  // No commit exists yet, so the head is empty instead of an error, while the branch name is
  // already known.
  EXPECT_EQ(state.head, "");
  EXPECT_EQ(state.branch, "main");
  EXPECT_EQ(state.status, "?? new.txt" + std::string(1, '\0'));
  // 420 is 0644 in decimal. The mode is set above so that the umask cannot change the expected
  // value.
  EXPECT_EQ(state.contents, (std::map<std::string, std::string>{{"new.txt", "420:" + std::string(kHelloDigest)}}));
}

TEST_F(WorkingStateTest, EditsOfAModifiedFileChangeOnlyContents) {
  repo.commitFile("a.txt", "a\n");
  repo.write("a.txt", "b\n");
  const WorkingState first = capture();
  // Git reports " M a.txt" for both edits and the index still holds the committed blob. Without
  // the content fingerprints the second edit would go unnoticed.
  repo.write("a.txt", "c\n");
  const WorkingState second = capture();
  EXPECT_EQ(second.status, first.status);
  EXPECT_EQ(second.index, first.index);
  EXPECT_NE(second.contents, first.contents);
  EXPECT_NE(second, first);

  ::chmod(repo.path("a.txt").c_str(), 0600);
  // The bytes are those of the second capture; the permissions alone make the difference. Git
  // tracks just the executable bit and would not report 0600 against 0644.
  EXPECT_NE(capture(), second);
}

TEST_F(WorkingStateTest, StagingChangesTheIndex) {
  repo.commitFile("a.txt", "a\n");
  repo.write("a.txt", "b\n");
  repo.git({"add", "a.txt"});
  const WorkingState first = capture();
  repo.write("a.txt", "c\n");
  repo.git({"add", "a.txt"});
  const WorkingState second = capture();
  EXPECT_EQ(second.status, first.status);  // "M " both times
  // The index names the staged blob by its ID, so staging other bytes shows here although the
  // status letters are the same.
  EXPECT_NE(second.index, first.index);
}

TEST_F(WorkingStateTest, StatusHeadAndBranchChanges) {
  repo.commitFile("a.txt", "a\n");
  repo.commitFile("b.txt", "b\n");
  const WorkingState clean = capture();

  repo.write("b.txt", "changed\n");
  const WorkingState modified = capture();
  EXPECT_NE(modified.status, clean.status);
  repo.git({"checkout", "--", "b.txt"});
  // Putting the old bytes back makes the capture equal again, though the file was rewritten in
  // between.
  EXPECT_EQ(capture(), clean);

  repo.git({"switch", "-q", "-c", "other"});
  const WorkingState branched = capture();
  EXPECT_EQ(branched.branch, "other");
  // A new branch at the same commit leaves the head, status and contents as they were, so the
  // branch name has to be compared too.
  EXPECT_EQ(branched.head, clean.head);
  EXPECT_NE(branched, clean);

  repo.git({"reset", "-q", "--hard", "HEAD~1"});
  EXPECT_NE(capture().head, clean.head);
  // main still points at the second commit, since the reset moved "other". A detached HEAD has no
  // branch at all, unlike an unborn one, which has a name but no commit.
  repo.git({"switch", "-q", "--detach", "main"});
  EXPECT_EQ(capture().branch, std::nullopt);
}

TEST_F(WorkingStateTest, RenamesDeletionsAndUntrackedFiles) {
  repo.commitFile("old.txt", "hello\n");
  repo.commitFile("gone.txt", "g\n");
  // "mv" stages the rename, while the removal below touches the worktree alone, so staged and
  // unstaged changes are both covered.
  repo.git({"mv", "old.txt", "new.txt"});
  repo.remove("gone.txt");
  repo.write("dir/untracked.txt", "hello\n");
  ::chmod(repo.path("new.txt").c_str(), 0644);
  ::chmod(repo.path("dir/untracked.txt").c_str(), 0644);
  const WorkingState state = capture();
  const std::string hello = "420:" + std::string(kHelloDigest);
  // A rename counts for both its paths: the new one is fingerprinted and the old one is "missing".
  // The untracked file appears under its full path, not as "dir/".
  EXPECT_EQ(state.contents,
            (std::map<std::string, std::string>{
                {"dir/untracked.txt", hello}, {"gone.txt", "missing"}, {"new.txt", hello}, {"old.txt", "missing"}}));
}

TEST_F(WorkingStateTest, NamesThatDifferOnlyInCompositionAreTwoPaths) {
  // One code point, two bytes in UTF-8; the other spelling is "e" plus a combining accent, three
  // bytes. They look alike but must never be merged into one key.
  const std::string composed = "\u00e9.txt";
  const std::string decomposed = "e\u0301.txt";
  repo.write(composed, "one\n");
  const WorkingState first = capture();
  ASSERT_EQ(first.contents.size(), 1U);
  EXPECT_TRUE(first.contents.contains(composed));
  // The same file under the other spelling is a change.
  std::filesystem::rename(repo.path(composed), repo.path(decomposed));
  const WorkingState renamed = capture();
  EXPECT_TRUE(renamed.contents.contains(decomposed));
  EXPECT_NE(renamed, first);
  // Now both spellings exist side by side, so folding them would lose one of the two files.
  repo.write(composed, "two\n");
  EXPECT_EQ(capture().contents.size(), 2U);
}

TEST_F(WorkingStateTest, LinksInTheWorktreeAreDescribed) {
  repo.commitFile("a.txt", "a\n");
  fs::create_symlink("a.txt", repo.path("link"));
  // The link is recorded by its target text, so an edit of a.txt would not alter this entry.
  EXPECT_EQ(capture().contents.at("link"), "symlink:a.txt");
}

TEST_F(WorkingStateTest, RootMustBeTheTopLevel) {
  repo.commitFile("sub/a.txt", "a\n");
  // The change gives the captures below something to hold; two clean captures would be equal even
  // if the link led to wrong paths.
  repo.write("sub/a.txt", "changed\n");
  // The directory lies inside the worktree, but Git names another one as the top level, and that
  // mismatch is refused.
  EXPECT_EQ(vellErrorText([&] { capture(repo.path("sub")); }), "工作树目录已经变化，请重新打开仓库。");

  // Through a link to the top level the capture works and fingerprints the same files.
  const std::string link = repo.dir().path("link");
  fs::create_directory_symlink(repo.root(), link);
  const WorkingState linked = capture(link);
  EXPECT_EQ(linked, capture());
  EXPECT_EQ(linked.contents.size(), 1U);
}

TEST_F(WorkingStateTest, ChangedSubmoduleAndNestedRepositoryCannotBeCaptured) {
  const TempRepo other = repo.clone("other");
  other.commitFile("o.txt", "o\n");
  repo.commitFile("a.txt", "a\n");
  repo.git({"submodule", "add", "-q", other.root(), "sub"});
  repo.commit("add submodule");
  // A submodule at its recorded commit is no change, so its directory is never fingerprinted.
  EXPECT_EQ(capture().contents.size(), 0U);

  // Moves the submodule past the commit recorded in the parent. Status now lists "sub", which is a
  // directory, and the whole capture fails rather than leaving that entry out.
  repo.git({"-C", "sub", "commit", "-q", "--allow-empty", "-m", "moved"});
  EXPECT_EQ(vellErrorText([&] { capture(); }),
            "sub 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。");
}

TEST_F(WorkingStateTest, CancelledCaptureRunsNothing) {
  GitShim shim(repo.dir());
  const GitService shimmed(shim.path());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(detail::workingState(test::checked(shimmed, repo.root(), stop.get_token())), CancellationError);
  // The shim records the commands started through it, so an empty list shows that the stop request
  // was honoured before the first one.
  EXPECT_TRUE(shim.runs().empty());
}

TEST_F(WorkingStateTest, CaptureRunsItsCommandsInOrder) {
  GitShim shim(repo.dir());
  const GitService shimmed(shim.path());
  repo.write("a.txt", "a\n");
  detail::workingState(test::checked(shimmed, repo.root()));
  std::vector<std::string> lines;
  for (const auto& run : shim.runs()) lines.push_back(run.line());
  // The top level is confirmed before anything else is read. The untracked file adds no command:
  // fingerprints are taken from the file directly, without Git.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "rev-parse --show-toplevel", "symbolic-ref --quiet HEAD", "rev-parse --verify HEAD",
                "status --porcelain=v1 -z --untracked-files=all --ignore-submodules=none", "ls-files --stage -z"}));
}

TEST_F(WorkingStateTest, IdleGuardPassesOnACleanWorktree) {
  repo.commitFile("a.txt", "a\n");
  EXPECT_EQ(idleError(capture()), "<no error>");
}

TEST_F(WorkingStateTest, IdleGuardJudgesConflictsFromTheCapture) {
  repo.commitFile("a.txt", "base\n");
  const WorkingState clean = capture();
  // A conflicting stash application leaves unmerged entries without any operation in progress.
  repo.write("a.txt", "stashed\n");
  repo.git({"stash", "push", "-q"});
  // Base, stash and HEAD now hold three different versions of the same line, so applying the stash
  // has to conflict.
  repo.commitFile("a.txt", "committed\n");
  const WorkingState beforeConflict = capture();
  // Uses run rather than git because failure is expected here and the exit status is what gets
  // tested.
  EXPECT_NE(repo.run({"stash", "apply", "-q"}).status, 0);
  const WorkingState conflicted = capture();
  EXPECT_EQ(idleError(conflicted), "请先解决冲突，完成或中止当前 Git 操作。");
  // The guard does not read the status again: an earlier clean capture still passes.
  EXPECT_EQ(idleError(beforeConflict), "<no error>");
  EXPECT_EQ(idleError(clean), "<no error>");

  // Resolved after the capture: the capture still holds the conflict.
  repo.write("a.txt", "resolved\n");
  repo.git({"add", "a.txt"});
  EXPECT_EQ(idleError(conflicted), "请先解决冲突，完成或中止当前 Git 操作。");
  EXPECT_EQ(idleError(capture()), "<no error>");
}

TEST_F(WorkingStateTest, IdleGuardRefusesDuringAStoppedRebase) {
  repo.commitFile("a.txt", "1\n");
  repo.commitFile("a.txt", "2\n");
  // "exec false" stops the rebase without any conflict.
  EXPECT_NE(repo.run({"rebase", "-q", "-x", "false", "HEAD~1"}).status, 0);
  const WorkingState state = capture();
  // Nothing in the status hints at the rebase, so the guard must learn of it from the repository
  // itself, unlike a conflict, which it takes from the capture.
  EXPECT_TRUE(state.status.empty());
  EXPECT_EQ(idleError(state), "请先解决冲突，完成或中止当前 Git 操作。");
}

TEST_F(WorkingStateTest, IdleGuardRefusesWhileTheIndexIsLocked) {
  repo.commitFile("a.txt", "a\n");
  const WorkingState state = capture();
  const std::string lock = repo.path(".git/index.lock");
  test::writeFile(lock, "");
  EXPECT_EQ(idleError(state), "Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
  // The guard reports the lock and leaves it in place, because another process may own it.
  EXPECT_TRUE(fs::exists(lock));
  fs::remove(lock);
  // A link counts only when its target exists.
  fs::create_symlink(repo.path("missing"), lock);
  EXPECT_EQ(idleError(state), "<no error>");
  // Creating the target makes the same link count, and a directory is enough: existence matters,
  // not the file type.
  fs::create_directory(repo.path("missing"));
  EXPECT_EQ(idleError(state), "Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
}

TEST_F(WorkingStateTest, IdleGuardTestsTheLinkedWorktreesOwnLock) {
  repo.commitFile("a.txt", "a\n");
  // A linked worktree keeps its index, and so its lock, in .git/worktrees/linked rather than
  // directly in .git.
  const TempRepo linked = repo.addWorktree("linked", "feature");
  const WorkingState state = detail::workingState(test::checked(service, linked.root()));
  test::writeFile(repo.path(".git/index.lock"), "");
  // A lock on the main worktree's index does not concern the linked one.
  EXPECT_EQ(vellErrorText([&] { detail::requireIdle(test::asGiven(service, linked.root()), state); }), "<no error>");
  test::writeFile(repo.path(".git/worktrees/linked/index.lock"), "");
  EXPECT_EQ(vellErrorText([&] { detail::requireIdle(test::asGiven(service, linked.root()), state); }),
            "Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
}

}  // namespace
}  // namespace vell
