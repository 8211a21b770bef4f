// The repository environment report in real repositories: main and linked worktrees, the branch and
// its upstream, the switches, the hooks and the three settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/git/git_service.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::TempRepo;
using test::vellErrorText;

// One temporary repository with a single commit on main, and a service whose git runs are
// recorded. Tests change the repository through repo, then read the result through report().
class EnvironmentTest : public testing::Test {
 protected:
  // newRuns() hands out what was recorded since its previous call, so calling it here and dropping
  // the result leaves a test with just the runs it causes itself.
  EnvironmentTest() {
    repo.commitFile("a.txt", "a\n");
    observed.newRuns();
  }
  RepositoryEnvironmentInfo report(const std::string& root) { return observed.service.repositoryEnvironment(root); }
  // Asking uses up the recorded runs: a second call looks at later runs alone. The match is on the
  // start of the run's line, so a prefix has to begin with the git subcommand.
  bool ran(const std::string& prefix) {
    const auto runs = observed.newRuns();
    return std::any_of(runs.begin(), runs.end(), [&](const std::string& run) { return run.starts_with(prefix); });
  }

  TempRepo repo;
  // Built from repo, so it has to stay declared below it; members are constructed in declaration
  // order.
  test::ObservedService observed{repo};
};

TEST_F(EnvironmentTest, MainWorktreeWithDefaults) {
  // With a value in the repository's own configuration the report would name that value and its
  // origin, not the inherited default expected below.
  repo.git({"config", "--unset-all", "commit.gpgsign"});  // the fixture's own setting
  const RepositoryEnvironmentInfo info = report(repo.root());
  EXPECT_EQ(info.root, repo.root());
  EXPECT_EQ(info.commonDirectory, repo.root() + "/.git");
  EXPECT_FALSE(info.isLinkedWorktree);
  EXPECT_TRUE(info.remotes.empty());
  EXPECT_FALSE(info.autoPullDisabled);
  EXPECT_EQ(info.currentBranch, "main");
  EXPECT_EQ(info.trackedUpstream, std::nullopt);
  EXPECT_FALSE(info.resetProtectionActive);
  // The path is filled in even though the file does not exist; existence is a separate flag.
  EXPECT_EQ(info.gitignorePath, repo.root() + "/.gitignore");
  EXPECT_FALSE(info.gitignoreExists);
  EXPECT_EQ(info.excludePath, repo.root() + "/.git/info/exclude");
  EXPECT_EQ(info.hooksPath, repo.root() + "/.git/hooks");
  EXPECT_EQ(info.commitGpgSign, "未启用（继承默认）");
  EXPECT_EQ(info.coreAutoCRLF, "未设置");
  EXPECT_EQ(info.coreIgnoreCase, "未设置");
}

TEST_F(EnvironmentTest, LinkedWorktreePointsIntoTheMainRepository) {
  // Common directory, exclude file and hooks are shared by all worktrees of a repository, so they
  // are expected under the main one. The branch belongs to the linked worktree itself.
  TempRepo linked = repo.addWorktree("linked", "side");
  const RepositoryEnvironmentInfo info = report(linked.root());
  EXPECT_TRUE(info.isLinkedWorktree);
  EXPECT_EQ(info.commonDirectory, repo.root() + "/.git");
  EXPECT_EQ(info.excludePath, repo.root() + "/.git/info/exclude");
  EXPECT_EQ(info.hooksPath, repo.root() + "/.git/hooks");
  EXPECT_EQ(info.currentBranch, "side");
}

TEST_F(EnvironmentTest, DetachedHeadRunsNoBranchQueries) {
  // Detaching stays on the same commit, but HEAD then names no branch, so there is nothing to look
  // up an upstream or a branch setting for.
  repo.git({"switch", "-q", "--detach"});
  const RepositoryEnvironmentInfo info = report(repo.root());
  EXPECT_EQ(info.currentBranch, std::nullopt);
  EXPECT_EQ(info.trackedUpstream, std::nullopt);
  EXPECT_FALSE(info.resetProtectionActive);
  // Nothing has read the runs since the constructor emptied them, so this covers the whole report.
  EXPECT_FALSE(ran("for-each-ref"));
}

TEST_F(EnvironmentTest, CloneTracksOriginMain) {
  TempRepo clone = repo.clone("clone");
  // The fixture's service was built around repo, so the clone gets one of its own.
  test::ObservedService inClone{clone};
  const RepositoryEnvironmentInfo info = inClone.service.repositoryEnvironment(clone.root());
  EXPECT_EQ(info.trackedUpstream, "origin/main");
  ASSERT_EQ(info.remotes.size(), 1u);
  EXPECT_EQ(info.remotes[0].name, "origin");
}

TEST_F(EnvironmentTest, AutoPullAndResetProtection) {
  // Git accepts several spellings of a boolean: "yes" must count as true and "off" as false, just
  // like the literal words. Each round overwrites the same key.
  for (const auto& [value, disabled] : {std::pair{"true", true}, std::pair{"yes", true}, std::pair{"off", false}}) {
    repo.git({"config", "vell.autoPullDisabled", value});
    EXPECT_EQ(report(repo.root()).autoPullDisabled, disabled) << value;
  }
  // The key carries the branch name; it takes effect here because main is the current branch.
  repo.git({"config", "branch.main.vellFetchOnly", "true"});
  EXPECT_TRUE(report(repo.root()).resetProtectionActive);
}

TEST_F(EnvironmentTest, OnlyExecutableRegularHooksThatAreNotSamplesOrHiddenAreActive) {
  const std::string hooks = repo.path(".git/hooks");
  // One of the five may survive. The sample and the hidden file are executable but ruled out by
  // name, commit-msg gets 0644 and so lacks the execute bit, and post-merge is turned into a
  // directory below.
  for (const std::string name : {"pre-commit", "pre-push.sample", ".hidden", "commit-msg", "post-merge"}) {
    repo.write(".git/hooks/" + name, "#!/bin/sh\n");
    ::chmod((hooks + "/" + name).c_str(), name == "commit-msg" ? 0644 : 0755);
  }
  // The file has to go first, since mkdir fails on a name that is taken.
  repo.remove(".git/hooks/post-merge");
  ::mkdir((hooks + "/post-merge").c_str(), 0755);  // an executable directory
  EXPECT_EQ(report(repo.root()).activeHooks, std::vector<std::string>{"pre-commit"});

  repo.write("my-hooks/pre-push", "#!/bin/sh\n");
  ::chmod(repo.path("my-hooks/pre-push").c_str(), 0755);
  // A relative hooks path is resolved against the worktree root. It replaces the default
  // directory, so pre-commit drops out of the list.
  repo.git({"config", "core.hooksPath", "my-hooks"});
  const RepositoryEnvironmentInfo info = report(repo.root());
  EXPECT_EQ(info.hooksPath, repo.root() + "/my-hooks");
  EXPECT_EQ(info.activeHooks, std::vector<std::string>{"pre-push"});
  // A configured directory that does not exist yields an empty list, not an error.
  repo.git({"config", "core.hooksPath", "missing-hooks"});
  EXPECT_TRUE(report(repo.root()).activeHooks.empty());
}

TEST_F(EnvironmentTest, SettingsAsGitPrintsThem) {
  repo.git({"config", "commit.gpgsign", "true"});
  repo.git({"config", "core.autocrlf", "input"});
  repo.write(".gitignore", "x\n");
  const RepositoryEnvironmentInfo info = report(repo.root());
  // The signing setting is shown with the file it came from, while the line-ending setting is the
  // bare value.
  EXPECT_EQ(info.commitGpgSign, "file:.git/config · true");
  EXPECT_EQ(info.coreAutoCRLF, "input");
  EXPECT_TRUE(info.gitignoreExists);
  EXPECT_TRUE(info.excludeExists);
}

TEST_F(EnvironmentTest, RootThroughALinkPassesAndIsKeptAsGiven) {
  const std::string link = repo.dir().path() + "/link";
  ASSERT_EQ(::symlink(repo.root().c_str(), link.c_str()), 0);
  const RepositoryEnvironmentInfo info = report(link);
  // Paths built from the root keep the spelling the caller used, but the common directory comes
  // back with the link resolved.
  EXPECT_EQ(info.root, link);
  EXPECT_EQ(info.gitignorePath, link + "/.gitignore");
  EXPECT_EQ(info.commonDirectory, repo.root() + "/.git");
  // The directory sub lies inside the worktree without being its top, so it is refused as a root.
  repo.write("sub/x", "x\n");
  EXPECT_EQ(vellErrorText([&] { report(repo.path("sub")); }), "工作树目录已经变化，请重新打开仓库。");
}

}  // namespace
}  // namespace vell
