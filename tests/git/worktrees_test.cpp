/*
 * Creates worktrees and reads their details through the service, then compares the results with
 * what Git and the file system show. Every test builds its own temporary repository, so none
 * depends on what another left behind. Where the order or number of Git commands matters, the
 * service runs through a shim whose recorded command lines are compared; elsewhere it runs the
 * real Git and the tests look at results and error texts. Two tests also need an entry in the home
 * directory, which gets a random name and is removed at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/platform/crypto.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// A unique name in the shared test home, removed again whatever the test does.
struct HomeEntry {
  std::string name = "vell-wt-" + randomUuid();
  // Built from name, so it must stay declared after it.
  std::string path = homeDirectory() + "/" + name;
  // In the tests below the entry is declared after the repository and is therefore destroyed
  // first, while the repository still exists.
  ~HomeEntry() { removeTree(path); }
};

// main with two commits.
struct WorktreeRepo {
  TempRepo repo;
  std::string first;
  std::string second;
  // Both commits write the same file, which lets a branch from the first one conflict with main.
  // The IDs are kept so that tests can start from, or claim to have seen, either commit.
  WorktreeRepo() {
    first = repo.commitFile("a", "1\n");
    second = repo.commitFile("a", "2\n");
  }
};

// ---- Creating ----

TEST(CreateWorktreeTest, WithoutTheSeenHeadNothingIsCompared) {
  WorktreeRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const std::string destination = repo.dir().path("wt");
  // The client saw a detached HEAD at the first commit; without expectedHead that is not looked at.
  service.createWorktree(repo.root(), {.name = "topic", .destination = destination, .expectedBranch = std::nullopt});
  // No command asks for the current commit or branch. The name is checked first, and the "--"
  // keeps Git from reading the destination as an option.
  EXPECT_EQ(shim.lines(),
            (std::vector<std::string>{"check-ref-format --branch topic", "rev-parse --git-path config.lock",
                                      "worktree add -b topic -- " + destination + " HEAD"}));
  // The branch starts at the current HEAD, the second commit, not at the one the client saw.
  EXPECT_EQ(repo.tipOf("refs/heads/topic"), fixture.second);
  EXPECT_TRUE(fs::exists(destination + "/a"));
  // The source worktree stays on its own branch.
  EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
}

TEST(CreateWorktreeTest, WithTheSeenHeadChecksHeadThenTheBranch) {
  struct Case {
    const char* name;
    bool detach;
    // Claims the first commit as the seen head while the repository is at the second.
    bool staleHead;
    // No value means the client saw a detached HEAD, not that the check is skipped; it is the head
    // being given that turns the comparison on.
    std::optional<std::string> expectedBranch;
    std::string error;
  } const cases[] = {
      {"onMain", false, false, "main", ""},
      {"onMainSeenDetached", false, false, std::nullopt, "来源分支已变化，请重新创建。"},
      {"detached", true, false, std::nullopt, ""},
      {"detachedSeenOnMain", true, false, "main", "来源分支已变化，请重新创建。"},
      {"moved", false, true, "main", "HEAD 已被其他操作修改，请刷新后重试。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh repository, because a successful creation leaves the branch "topic"
    // and the directory behind.
    WorktreeRepo fixture;
    const TempRepo& repo = fixture.repo;
    if (c.detach) repo.git({"switch", "-q", "--detach", fixture.first});
    // Read after the optional detach, so that it is the first commit in the detached cases and the
    // second otherwise.
    const std::string head = repo.head();
    const std::string destination = repo.dir().path("wt");
    GitService service{std::string(test::kRealGit)};
    EXPECT_EQ(vellErrorText([&] {
                service.createWorktree(repo.root(), {.name = "topic",
                                                     .destination = destination,
                                                     .expectedHead = c.staleHead ? fixture.first : head,
                                                     .expectedBranch = c.expectedBranch});
              }),
              c.error.empty() ? "<no error>" : c.error);
    // A refusal must come before anything is made: neither the directory nor the branch may exist.
    // For a missing ref tipOf gives an empty string.
    EXPECT_EQ(fs::exists(destination), c.error.empty());
    EXPECT_EQ(repo.tipOf("refs/heads/topic"), c.error.empty() ? head : "");
  }
}

TEST(CreateWorktreeTest, TheNameThenTheDestinationThenTheStartPoint) {
  WorktreeRepo fixture;
  const TempRepo& repo = fixture.repo;
  repo.branch("existing");
  GitService service{std::string(test::kRealGit)};
  const auto create = [&](const std::string& name, const std::string& destination,
                          std::optional<std::string> from = std::nullopt) {
    return vellErrorText([&] {
      service.createWorktree(repo.root(), {.name = name, .destination = destination, .from = std::move(from)});
    });
  };
  // The destination is bad as well, so getting the name's error shows that the name is judged
  // first.
  EXPECT_EQ(create("a..b", "wt"), "fatal: 'a..b' is not a valid branch name");
  EXPECT_EQ(create("topic", "wt"), "请输入工作树的完整目录。");
  EXPECT_EQ(create("topic", "./wt"), "请输入工作树的完整目录。");
  const std::string destination = repo.dir().path("wt");
  // The start point must be a full ref name: a short branch name is refused, and so is a commit
  // ID.
  EXPECT_EQ(create("topic", destination, "main"), "引用名称无效，请刷新分支列表。");
  EXPECT_EQ(create("topic", destination, fixture.first), "引用名称无效，请刷新分支列表。");
  // The name is well formed and passes the first check. Git itself finds the duplicate when it
  // creates the worktree, so its own output becomes the error text.
  EXPECT_EQ(create("existing", destination),
            "Preparing worktree (new branch 'existing')\nfatal: a branch named 'existing' already exists");
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(repo.tipOf("refs/heads/topic"), "");

  // The same name and destination succeed now, which also shows that the refused attempts left
  // nothing in the way.
  EXPECT_EQ(create("topic", destination, "refs/heads/existing"), "<no error>");
  EXPECT_EQ(repo.tipOf("refs/heads/topic"), fixture.second);
}

TEST(CreateWorktreeTest, ExpandsALeadingTilde) {
  WorktreeRepo fixture;
  const HomeEntry entry;
  GitService service{std::string(test::kRealGit)};
  // Git does not expand "~" itself and would take it as a directory name, so the service has to do
  // it before passing the path on.
  service.createWorktree(fixture.repo.root(), {.name = "topic", .destination = "~/" + entry.name});
  EXPECT_TRUE(fs::exists(entry.path + "/a"));
  EXPECT_NE(fixture.repo.git({"worktree", "list", "--porcelain"}).find("worktree " + entry.path + "\n"),
            std::string::npos);
}

// ---- Details ----

TEST(WorktreeDetailsTest, MainAndLinkedWorktrees) {
  WorktreeRepo fixture;
  const TempRepo& repo = fixture.repo;
  const TempRepo linked = repo.addWorktree("linked", "topic");
  // Lies two new directories deep, to show that untracked files are listed one by one and not as
  // "new/".
  linked.write("new/deep/u.txt", "untracked\n");
  const std::string common = repo.root() + "/.git";
  GitShim shim(repo.dir());
  GitService service(shim.path());

  const WorktreeDetails main = service.worktreeDetails(repo.root(), common);
  // In the main worktree the Git directory is the common directory itself, hence not linked.
  EXPECT_EQ(main, (WorktreeDetails{.gitDirectory = common,
                                   .indexPath = common + "/index",
                                   .isLinked = false,
                                   .branch = "main",
                                   .head = fixture.second,
                                   .changes = {},
                                   .operation = std::nullopt}));
  // The first two commands establish that the path is a top level and belongs to the expected
  // repository. The status runs with --no-optional-locks so that merely looking does not take the
  // index lock and disturb another Git process.
  EXPECT_EQ(shim.lines(),
            (std::vector<std::string>{
                "rev-parse --show-toplevel", "rev-parse --path-format=absolute --git-common-dir",
                "rev-parse --absolute-git-dir", "rev-parse --path-format=absolute --git-path index",
                "symbolic-ref --quiet HEAD", "rev-parse --verify HEAD",
                "--no-optional-locks status --porcelain=v1 -z --untracked-files=all", "rev-parse --absolute-git-dir"}));

  // The linked worktree has its own Git directory and index below the shared one, and its own
  // branch, but the same commit.
  const WorktreeDetails details = service.worktreeDetails(linked.root(), common);
  EXPECT_EQ(details,
            (WorktreeDetails{.gitDirectory = common + "/worktrees/linked",
                             .indexPath = common + "/worktrees/linked/index",
                             .isLinked = true,
                             .branch = "topic",
                             .head = fixture.second,
                             .changes = {FileChange{
                                 .path = "new/deep/u.txt", .originalPath = std::nullopt, .index = '?', .working = '?'}},
                             .operation = std::nullopt}));
}

TEST(WorktreeDetailsTest, TheCommonDirectoryIsComparedNormalised) {
  WorktreeRepo fixture;
  const TempRepo& repo = fixture.repo;
  const HomeEntry link;
  // Gives the temporary directory a second name in the home directory, so one repository can be
  // reached by different paths.
  fs::create_directory_symlink(repo.dir().path(), link.path);
  GitService service{std::string(test::kRealGit)};
  // A tilde, a link, a final "/." and a trailing slash all name the same directory; comparing the
  // plain text would refuse each of them.
  for (const std::string& common :
       {"~/" + link.name + "/repo/.git", link.path + "/repo/.git", repo.root() + "/.git/.", repo.root() + "/.git/"}) {
    EXPECT_EQ(vellErrorText([&] { (void)service.worktreeDetails(repo.root(), common); }), "<no error>") << common;
  }
}

TEST(WorktreeDetailsTest, AnotherRepositorysWorktreeIsRefusedBeforeAnythingElseIsRead) {
  WorktreeRepo fixture;
  // A clone has the same commits but a Git directory of its own, and that is what decides where a
  // worktree belongs.
  const TempRepo other = fixture.repo.clone("other");
  GitShim shim(fixture.repo.dir());
  GitService service(shim.path());
  EXPECT_EQ(vellErrorText([&] { (void)service.worktreeDetails(other.root(), fixture.repo.root() + "/.git"); }),
            "该路径已不属于当前仓库。");
  // The command list ends at the common directory: no branch, commit or status of the foreign
  // repository is asked for.
  EXPECT_EQ(shim.lines(), (std::vector<std::string>{"rev-parse --show-toplevel",
                                                    "rev-parse --path-format=absolute --git-common-dir"}));
  other.write("sub/x", "x\n");
  // The common directory is right this time, so it is the subdirectory, which is not a top level,
  // that causes the refusal.
  EXPECT_EQ(vellErrorText([&] { (void)service.worktreeDetails(other.path("sub"), other.root() + "/.git"); }),
            "工作树目录已经变化，请重新打开仓库。");
}

TEST(WorktreeDetailsTest, AStoppedRebaseWithItsConflicts) {
  WorktreeRepo fixture;
  const TempRepo& repo = fixture.repo;
  // Starts at the first commit, so "topic" and main's "2" both replace "1" and the rebase stops on
  // the conflict.
  repo.git({"switch", "-q", "-c", "topic", fixture.first});
  repo.commitFile("a", "topic\n");
  ASSERT_NE(repo.run({"rebase", "main"}).status, 0);
  GitService service{std::string(test::kRealGit)};
  const WorktreeDetails details = service.worktreeDetails(repo.root(), repo.root() + "/.git");
  EXPECT_EQ(details.operation, GitOperation::rebase);
  // Git detaches HEAD while it rebases, so there is no branch to report until it ends.
  EXPECT_EQ(details.branch, std::nullopt);
  // Stops the test here if the list is empty, since the next lines index into it.
  ASSERT_EQ(details.changes.size(), 1U);
  EXPECT_TRUE(details.changes[0].conflicted());
  EXPECT_EQ(details.changes[0].path, "a");
}

TEST(WorktreeDetailsTest, AnUnbornBranch) {
  TempRepo repo;
  GitService service{std::string(test::kRealGit)};
  const WorktreeDetails details = service.worktreeDetails(repo.root(), repo.root() + "/.git");
  EXPECT_EQ(details.branch, "main");
  // A repository without commits is described normally: the branch has its name and the head is
  // empty.
  EXPECT_EQ(details.head, "");
}

}  // namespace
}  // namespace vell
