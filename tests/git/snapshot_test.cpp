/*
 * Reads snapshots of real temporary repositories and compares them with what plain git reports for
 * the same state. A test first builds that state, such as a diverged clone, a conflict or a linked
 * worktree, and then calls the service and checks the fields. Where the git runs matter, the
 * service is built on a shim that records them, while the set-up commands go to git directly and
 * stay out of that record. The final test instead hooks into the service's process runner, to
 * change the repository between two runs of one snapshot.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/platform/paths.hpp"
#include "tests/git/history_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// A clone one commit ahead of and two commits behind origin/main, with an annotated tag, a staged,
// an unstaged and an untracked change.
struct TrackingRepo {
  // Must stay declared before repo, which is cloned from it while the members are being
  // initialised.
  TempRepo origin;
  TempRepo repo;
  // The comma expression commits to origin first and then yields the clone. Without that commit
  // the clone would have no main to track.
  TrackingRepo() : origin(), repo((origin.commitFile("a", "1\n"), origin.clone("clone"))) {
    origin.commitFile("a", "2\n");
    origin.commitFile("a", "3\n");
    // Moves origin/main past the two new commits without touching the local main, which leaves the
    // clone two behind.
    repo.git({"fetch", "-q"});
    repo.commitFile("b", "local\n");
    repo.annotatedTag("v1", "release");
    // b is staged and then left alone, a is edited without staging, and u.txt is new: one file for
    // each kind of change.
    repo.write("b", "staged\n");
    repo.git({"add", "b"});
    repo.write("a", "unstaged\n");
    repo.write("new/u.txt", "untracked\n");
  }
};

TEST(SnapshotTest, TypicalSnapshotFieldsAndGitRuns) {
  TrackingRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto snapshot = service.snapshot(repo.root());

  EXPECT_EQ(snapshot.root, repo.root());
  EXPECT_EQ(snapshot.commonDirectory, repo.root() + "/.git");
  EXPECT_EQ(snapshot.head, repo.head());
  EXPECT_EQ(snapshot.branch, "main");
  ASSERT_EQ(snapshot.worktrees.size(), 1u);
  EXPECT_EQ(snapshot.worktrees[0].path, repo.root());
  std::vector<std::string> refNames;
  for (const auto& ref : snapshot.refs) refNames.push_back(ref.fullName);
  // Sorted by full name; the remote's HEAD (a symbolic ref) is left out.
  EXPECT_EQ(refNames, (std::vector<std::string>{"refs/heads/main", "refs/remotes/origin/main", "refs/tags/v1"}));
  // An annotated tag has an object of its own, so its id is not the commit's. The peeled id is the
  // commit that it points to.
  EXPECT_EQ(snapshot.refs[2].peeledOID, repo.head());
  ASSERT_EQ(snapshot.changes.size(), 3u);
  // The two characters are the columns of git's short status: a blank index column with M means
  // edited but not staged.
  EXPECT_EQ(snapshot.changes[0], (FileChange{.path = "a", .originalPath = std::nullopt, .index = ' ', .working = 'M'}));
  EXPECT_EQ(snapshot.changes[1], (FileChange{.path = "b", .originalPath = std::nullopt, .index = 'M', .working = ' '}));
  EXPECT_EQ(snapshot.changes[2],
            (FileChange{.path = "new/u.txt", .originalPath = std::nullopt, .index = '?', .working = '?'}));
  // write-tree prints 40 digits and a newline, and substr drops the newline.
  EXPECT_EQ(snapshot.indexTree, repo.git({"write-tree"}).substr(0, 40));
  ASSERT_TRUE(snapshot.history.has_value());
  EXPECT_EQ(snapshot.history->scope.ref, std::nullopt);
  // One shared commit, two from upstream and one local. Without a requested ref the page covers
  // all refs, so the upstream commits count although main lacks them.
  EXPECT_EQ(snapshot.history->commits.size(), 4u);
  // The log asks for up to 51 commits and gets 4, so there is no further page.
  EXPECT_EQ(snapshot.history->nextOffset, std::nullopt);
  EXPECT_EQ(snapshot.operation, std::nullopt);
  EXPECT_EQ(snapshot.upstreamDifference,
            (UpstreamDifference{.name = "origin/main", .localOnly = 1, .upstreamOnly = 2}));
  EXPECT_FALSE(snapshot.automaticFetchOnly);
  EXPECT_FALSE(snapshot.repositoryAutoPullDisabled);
  EXPECT_EQ(snapshot.stashCount, 0);

  const std::string upstreamOid = repo.git({"rev-parse", "refs/remotes/origin/main"}).substr(0, 40);
  const std::string log =
      "log --topo-order --skip=0 -n 51 -z "
      "--format=format:%H%x00%P%x00%an%x00%ae%x00%aI%x00%cn%x00%ce%x00%cI%x00%s%x00%b --all HEAD --";
  // The order is part of the check. The ref ids are read right before and right after the log, and
  // HEAD and the refs once more at the very end, so that a change made during the reading can be
  // noticed. A new git run in the snapshot has to be added here at its place.
  const std::vector<std::string> expected = {
      "rev-parse --show-toplevel",
      "symbolic-ref --quiet HEAD",
      "rev-parse --verify HEAD",
      "rev-parse --path-format=absolute --git-common-dir",
      "worktree list --porcelain -z",
      "for-each-ref --sort=refname "
      "--format=%(refname)%00%(objectname)%00%(upstream:short)%00%(symref)%00%(*objectname)%00%(upstream)%00 "
      "refs/heads refs/remotes refs/tags",
      "status --porcelain=v1 -z --untracked-files=all",
      "rev-parse --path-format=absolute --git-path index",
      "write-tree",
      "rev-parse --revs-only --all HEAD",
      log,
      "rev-parse --revs-only --all HEAD",
      "rev-parse --absolute-git-dir",
      "config --local --bool --get vell.autoPullDisabled",
      "rev-list --walk-reflogs --count refs/stash",
      "config --local --bool --get branch.main.vellFetchOnly",
      "log -g -1 --format=%gs --grep-reflog=^reset: moving to  refs/heads/main --",
      "rev-list --left-right --count " + repo.head() + "..." + upstreamOid + " --",
      "symbolic-ref --quiet HEAD",
      "rev-parse --verify HEAD",
      "for-each-ref --sort=refname "
      "--format=%(refname)%00%(objectname)%00%(upstream:short)%00%(symref)%00%(*objectname)%00%(upstream)%00 "
      "refs/heads refs/remotes refs/tags",
  };
  EXPECT_EQ(shim.lines(), expected);
  // Only the status listing runs without git's optional locks, and only write-tree on another index.
  for (const auto& run : shim.runs()) {
    // An ordinary status may refresh the index and take its lock for that. With the variable at 0
    // it does not, so reading a snapshot does not get in the way of the user's own git commands.
    const bool isStatus = run.line().starts_with("status");
    EXPECT_EQ(run.environment.contains("GIT_OPTIONAL_LOCKS"), isStatus) << run.line();
    if (isStatus) {
      EXPECT_EQ(run.environment.at("GIT_OPTIONAL_LOCKS"), "0");
    }
    // write-tree works on a copy of the index, named by this variable. If another run had it, that
    // run would read the copy instead of the user's index.
    EXPECT_EQ(run.environment.contains("GIT_INDEX_FILE"), run.line() == "write-tree") << run.line();
  }
}

TEST(SnapshotTest, UnbornHead) {
  TempRepo repo;
  repo.write("u", "1");
  GitShim shim(repo.dir());
  GitService service(shim.path());
  // Asks for main by name although the ref does not exist before the first commit. The snapshot
  // must still succeed, with no history.
  const auto snapshot = service.snapshot(repo.root(), "refs/heads/main");
  // HEAD already names main, so the branch is known while there is no commit id yet.
  EXPECT_EQ(snapshot.head, "");
  EXPECT_EQ(snapshot.branch, "main");
  EXPECT_EQ(snapshot.history, std::nullopt);
  EXPECT_EQ(snapshot.upstreamDifference, std::nullopt);
  EXPECT_FALSE(snapshot.automaticFetchOnly);
  EXPECT_TRUE(snapshot.refs.empty());
  EXPECT_EQ(snapshot.changes.size(), 1u);
  // The one change is an untracked file, so nothing is staged that would need a tree.
  EXPECT_EQ(snapshot.indexTree, std::nullopt);
  EXPECT_EQ(snapshot.worktrees.size(), 1u);
  // These commands need a commit or an upstream to work on, so they must be skipped, not run and
  // their failures ignored.
  EXPECT_FALSE(shim.anyRunStartsWith("log"));
  EXPECT_FALSE(shim.anyRunStartsWith("rev-parse --revs-only"));
  EXPECT_FALSE(shim.anyRunStartsWith("rev-list --left-right"));
  EXPECT_FALSE(shim.anyRunStartsWith("config --local --bool --get branch."));
}

TEST(SnapshotTest, DetachedHead) {
  TrackingRepo fixture;
  const TempRepo& repo = fixture.repo;
  // The fixture's main has an upstream, so the missing difference below comes from the detached
  // HEAD alone.
  repo.git({"switch", "-q", "--detach", "HEAD"});
  GitService service{std::string(test::kRealGit)};
  const auto snapshot = service.snapshot(repo.root());
  EXPECT_EQ(snapshot.branch, std::nullopt);
  EXPECT_EQ(snapshot.head, repo.head());
  EXPECT_TRUE(snapshot.history.has_value());
  EXPECT_EQ(snapshot.upstreamDifference, std::nullopt);
  EXPECT_FALSE(snapshot.automaticFetchOnly);
}

TEST(SnapshotTest, LinkedWorktreeHasTheCommonDirectoryAndItsOwnOperation) {
  TempRepo main;
  main.commitFile("a", "1");
  TempRepo linked = main.addWorktree("linked", "feature");
  const std::string linkedGitDir = linked.git({"rev-parse", "--absolute-git-dir"});
  // The last character of git's answer is its newline, which must not become part of the path.
  test::writeFile(linkedGitDir.substr(0, linkedGitDir.size() - 1) + "/MERGE_HEAD", main.head() + "\n");
  // The two worktrees get different operations on purpose. Looking in the wrong git directory
  // would report a revert for the linked one or a merge for the main one.
  test::writeFile(main.path(".git/REVERT_HEAD"), main.head() + "\n");
  GitService service{std::string(test::kRealGit)};

  const auto snapshot = service.snapshot(linked.root());
  // The common directory is the main repository's .git, not the linked worktree's own git
  // directory.
  EXPECT_EQ(snapshot.commonDirectory, main.root() + "/.git");
  EXPECT_EQ(snapshot.operation, GitOperation::merge);
  EXPECT_EQ(snapshot.branch, "feature");
  ASSERT_EQ(snapshot.worktrees.size(), 2u);
  ASSERT_TRUE(snapshot.currentLinkedWorktree().has_value());
  EXPECT_EQ(snapshot.currentLinkedWorktree()->path, linked.root());
  EXPECT_EQ(snapshot.mainRepositoryPath(), main.root());

  const auto mainSnapshot = service.snapshot(main.root());
  EXPECT_EQ(mainSnapshot.operation, GitOperation::revert);
  EXPECT_EQ(mainSnapshot.currentLinkedWorktree(), std::nullopt);
}

TEST(SnapshotTest, WorktreePathsAreResolved) {
  // git prints a linked worktree's path as its gitdir file records it; the parser keeps it as printed
  // and the snapshot resolves links and "." pieces.
  TempRepo main;
  main.commitFile("a", "1");
  TempRepo linked = main.addWorktree("linked", "feature");
  const std::string link = main.dir().path("link");
  fs::create_directory_symlink(main.dir().path(""), link);
  // Rewrites the recorded path so that it passes through a symbolic link and a "." piece and still
  // leads to the same worktree.
  test::writeFile(main.path(".git/worktrees/linked/gitdir"), link + "/./linked/.git\n");
  GitService service{std::string(test::kRealGit)};
  const auto snapshot = service.snapshot(main.root());
  ASSERT_EQ(snapshot.worktrees.size(), 2u);
  // Index 1, because git lists the main worktree first.
  EXPECT_EQ(snapshot.worktrees[1].path, linked.root());
}

TEST(SnapshotTest, StagedWithConflictsHasNoIndexTree) {
  TempRepo repo;
  repo.commitFile("f", "base\n");
  repo.branch("other");
  repo.commitFile("f", "main\n");
  repo.checkout("other");
  repo.commitFile("f", "other\n");
  repo.checkout("main");
  // Both branches changed f from the same base, so the merge has to stop with a conflict. A clean
  // merge would make the test pointless.
  EXPECT_NE(repo.run({"merge", "-q", "other"}).status, 0);
  // Gives the index a properly staged file as well, so that the missing tree is due to the
  // conflict and not to an empty stage.
  repo.write("g", "staged\n");
  repo.git({"add", "g"});
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto snapshot = service.snapshot(repo.root());
  EXPECT_EQ(snapshot.indexTree, std::nullopt);
  EXPECT_EQ(snapshot.operation, GitOperation::merge);
  // Git cannot write a tree from an index with unmerged entries, so the command must not even be
  // tried.
  EXPECT_FALSE(shim.anyRunStartsWith("write-tree"));

  // Only unstaged and untracked changes: no index tree either.
  TempRepo clean;
  clean.commitFile("f", "1\n");
  clean.write("f", "2\n");
  clean.write("u", "new\n");
  // The same service serves a second repository, because the root is passed with the call.
  EXPECT_EQ(service.snapshot(clean.root()).indexTree, std::nullopt);
}

TEST(SnapshotTest, IndexTreeLeavesTheUsersIndexAndLockAlone) {
  TempRepo repo;
  repo.commitFile("f", "1\n");
  repo.write("f", "2\n");
  repo.git({"add", "f"});
  // Taken before the lock file appears, since a plain write-tree locks the index and would fail
  // afterwards.
  const std::string expected = repo.git({"write-tree"}).substr(0, 40);
  const std::string index = repo.path(".git/index");
  const std::string before = test::readFile(index);
  // Another program's git holds the index lock meanwhile.
  const std::string lock = repo.path(".git/index.lock");
  // The content marks the lock as another program's, so that a deleted or rewritten lock is
  // noticed.
  test::writeFile(lock, "foreign");
  GitShim shim(repo.dir());
  GitService service(shim.path());
  // Succeeds in spite of the lock, because the tree is written from a copy.
  EXPECT_EQ(service.snapshot(repo.root()).indexTree, expected);
  EXPECT_EQ(test::readFile(lock), "foreign");
  EXPECT_EQ(test::readFile(index), before);
  for (const auto& run : shim.runs()) {
    if (run.line() != "write-tree") continue;
    const std::string copy = run.environment.at("GIT_INDEX_FILE");
    // The copy lies in a directory of its own below the temporary directory, and that whole
    // directory must be gone once the snapshot is returned.
    EXPECT_TRUE(copy.starts_with(temporaryDirectory() + "/vell-index-")) << copy;
    EXPECT_FALSE(fs::exists(fs::path(copy).parent_path())) << copy;
  }

  // A linked worktree's own index is the one copied.
  const TempRepo linked = repo.addWorktree("linked", "feature");
  linked.write("g", "new\n");
  linked.git({"add", "g"});
  // The main index holds f with "2" and no g, while this one holds the committed f and the new g.
  // Copying the wrong index would therefore give another tree.
  EXPECT_EQ(service.snapshot(linked.root()).indexTree, linked.git({"write-tree"}).substr(0, 40));
}

TEST(SnapshotTest, RootWhoseNameIsNotUtf8) {
  // The byte 0xE9 alone is no UTF-8: a decoded copy of the path would name another directory.
  TempRepo repo({.name = "caf\xE9"});
  const std::string head = repo.commitFile("f", "1\n");
  repo.write("f", "2\n");
  repo.git({"add", "f"});
  GitService service{std::string(test::kRealGit)};
  // The comparison is byte for byte, so a replacement character in place of 0xE9 would fail here.
  EXPECT_EQ(service.repository(repo.root(), RootRequirement::exactRoot), repo.root());
  EXPECT_EQ(service.worktreeRevision(repo.root()).root, repo.root());
  const auto snapshot = service.snapshot(repo.root());
  EXPECT_EQ(snapshot.root, repo.root());
  EXPECT_EQ(snapshot.commonDirectory, repo.root() + "/.git");
  EXPECT_EQ(snapshot.head, head);
  EXPECT_EQ(snapshot.indexTree, repo.git({"write-tree"}).substr(0, 40));

  const detail::CheckedRoot root = detail::validate(service.commandLine(), repo.root(), head, {});
  const WorkingState state = detail::workingState(root);
  EXPECT_EQ(state.contents.size(), 1U);
  EXPECT_EQ(vellErrorText([&] { detail::requireIdle(root, state); }), "<no error>");
  // The lock appears after the state was read, so requireIdle has to look at the disk itself and
  // build that path from the raw bytes too.
  test::writeFile(repo.path(".git/index.lock"), "");
  EXPECT_EQ(vellErrorText([&] { detail::requireIdle(root, state); }),
            "Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
  // Takes the lock away again, so that the merge marker is the one thing left to find.
  fs::remove(repo.path(".git/index.lock"));
  test::writeFile(repo.path(".git/MERGE_HEAD"), head + "\n");
  EXPECT_EQ(detail::currentOperation(root), GitOperation::merge);
}

TEST(SnapshotTest, AutomaticPullKeyAndStashCount) {
  TempRepo repo;
  repo.commitFile("f", "1\n");
  GitService service{std::string(test::kRealGit)};
  struct Case {
    const char* value;
    bool disabled;
  };
  // Git's other spellings of true must count too, which is why the snapshot asks with --bool and
  // does not compare text.
  for (const Case c : {Case{"true", true}, Case{"yes", true}, Case{"on", true}, Case{"false", false}}) {
    repo.git({"config", "vell.autoPullDisabled", c.value});
    EXPECT_EQ(service.snapshot(repo.root()).repositoryAutoPullDisabled, c.disabled) << c.value;
  }
  // An unreadable value fails the whole snapshot. Treating it as false would allow automatic pulls
  // against a setting that someone meant to make.
  repo.git({"config", "vell.autoPullDisabled", "maybe"});
  EXPECT_NE(vellErrorText([&] { service.snapshot(repo.root()); }).find("bad boolean config value 'maybe'"),
            std::string::npos);
  // A missing key is no error and means that automatic pulls are allowed.
  repo.git({"config", "--unset", "vell.autoPullDisabled"});
  EXPECT_FALSE(service.snapshot(repo.root()).repositoryAutoPullDisabled);

  for (int i = 0; i < 3; ++i) {
    // The text differs in each round, and the push restores f afterwards, so each round has an
    // edit to save.
    repo.write("f", "stash " + std::to_string(i) + "\n");
    repo.git({"stash", "push", "-q"});
  }
  EXPECT_EQ(service.snapshot(repo.root()).stashCount, 3);
}

TEST(SnapshotTest, FetchOnlyAndUpstreamKinds) {
  TrackingRepo fixture;
  TempRepo& repo = fixture.repo;
  GitService service{std::string(test::kRealGit)};

  repo.git({"config", "branch.main.vellFetchOnly", "true"});
  auto snapshot = service.snapshot(repo.root());
  EXPECT_TRUE(snapshot.automaticFetchOnly);
  EXPECT_TRUE(snapshot.upstreamDifference.has_value());

  // A remote-tracking upstream that was never fetched: the decision is made, no difference.
  repo.git({"config", "branch.main.merge", "refs/heads/never"});
  snapshot = service.snapshot(repo.root());
  EXPECT_TRUE(snapshot.automaticFetchOnly);
  EXPECT_EQ(snapshot.upstreamDifference, std::nullopt);

  // An upstream that is a local branch: neither, even with the fetch-only key set.
  repo.branch("base", "HEAD~1");
  // The upstream is now a branch of this same repository. Nothing can be fetched for it, so the
  // fetch-only key set above no longer matters.
  repo.git({"branch", "-q", "--set-upstream-to=base", "main"});
  snapshot = service.snapshot(repo.root());
  EXPECT_FALSE(snapshot.automaticFetchOnly);
  EXPECT_EQ(snapshot.upstreamDifference, std::nullopt);
}

TEST(SnapshotTest, RequestedRefChoosesTheFirstPage) {
  TrackingRepo fixture;
  const TempRepo& repo = fixture.repo;
  // Starts at the parent of the local commit, which is the first commit of all, so the page for
  // topic holds exactly one.
  repo.branch("topic", "HEAD~1");
  GitService service{std::string(test::kRealGit)};
  const auto topic = service.snapshot(repo.root(), "refs/heads/topic");
  EXPECT_EQ(topic.history->scope.ref, "refs/heads/topic");
  EXPECT_EQ(topic.history->commits.size(), 1u);
  EXPECT_EQ(service.snapshot(repo.root(), "refs/tags/v1").history->scope.ref, "refs/tags/v1");

  repo.git({"branch", "-D", "topic"});
  // A deleted branch, HEAD, a remote's symbolic HEAD, a short name and a ref outside branches,
  // remotes and tags: none is in the snapshot's ref list, so the page falls back to all refs
  // instead of failing.
  for (const char* gone : {"refs/heads/topic", "HEAD", "refs/remotes/origin/HEAD", "main", "refs/notes/x"}) {
    const auto snapshot = service.snapshot(repo.root(), std::string(gone));
    ASSERT_TRUE(snapshot.history.has_value());
    EXPECT_EQ(snapshot.history->scope.ref, std::nullopt) << gone;
  }
}

TEST(SnapshotTest, RootAsWrittenAndRootChecks) {
  TempRepo repo;
  repo.commitFile("dir/f", "1\n");
  const std::string link = repo.dir().path("link");
  fs::create_directory_symlink(repo.root(), link);
  GitService service{std::string(test::kRealGit)};
  // The root comes back as the caller wrote it, with its slash or through its link, although the
  // check compares the resolved directory.
  EXPECT_EQ(service.snapshot(repo.root() + "/").root, repo.root() + "/");
  EXPECT_EQ(service.snapshot(link).root, link);
  EXPECT_EQ(vellErrorText([&] { service.snapshot(repo.path("dir")); }), "工作树目录已经变化，请重新打开仓库。");

  std::stop_source stop;
  // The stop is requested before the call, so the snapshot must end without starting a single git
  // run.
  stop.request_stop();
  GitShim shim(repo.dir());
  GitService shimmed(shim.path());
  EXPECT_THROW(shimmed.snapshot(repo.root(), std::nullopt, stop.get_token()), CancellationError);
  EXPECT_TRUE(shim.runs().empty());
}

// A commit or a branch made while the snapshot is read (after its history page) is refused, not
// returned as a snapshot whose HEAD, refs and history disagree.
TEST(SnapshotTest, HeadOrRefMovedWhileReadingIsRefused) {
  for (const bool moveHead : {true, false}) {
    SCOPED_TRACE(moveHead ? "commit" : "branch");
    TempRepo repo;
    repo.commitFile("a", "1\n");
    bool moved = false;
    GitService service(std::string(test::kRealGit),
                       ProcessRunner([&](ProcessEvent event, const ProcessRequest& request) {
                         // The stash count is the run that ends with refs/stash. It comes after
                         // the history page and its second check of the refs, so only the closing
                         // look at HEAD and the refs can notice the change.
                         if (event != ProcessEvent::exited || moved || request.arguments.back() != "refs/stash") return;
                         // Set before the repository is touched and never reset, so the change
                         // happens once and the later snapshot is read undisturbed.
                         moved = true;
                         if (moveHead) {
                           repo.commitFile("a", "2\n");
                         } else {
                           // Leaves HEAD where it was and adds a ref, so comparing HEAD alone
                           // would miss it.
                           repo.branch("other");
                         }
                       }));
    EXPECT_EQ(vellErrorText([&] { service.snapshot(repo.root()); }), "提交历史已更新，请刷新后继续浏览。");
    // Proves that the hook fired. If the stash count were no longer run in this form, the test
    // would stop here.
    ASSERT_TRUE(moved);
    const auto snapshot = service.snapshot(repo.root());
    EXPECT_EQ(snapshot.head, repo.head());
    EXPECT_EQ(snapshot.history->commits.front().oid, repo.head());
  }
}

}  // namespace
}  // namespace vell
