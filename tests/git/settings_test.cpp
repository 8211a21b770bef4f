// Repository and branch settings in real repositories: the automatic-pull switch, clearing the reset
// protection and the branch's upstream.
#include <gtest/gtest.h>

#include <string>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/git/roots.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::TempRepo;
using test::vellErrorText;

class SettingsTest : public testing::Test {
 protected:
  SettingsTest() {
    repo.commitFile("a.txt", "a\n");
    observed.newRuns();
  }
  GitService& service() { return observed.service; }
  // Uses run and not git, because git config exits with an error when the key is missing. An unset
  // key therefore reads as "", and a key with several values gives one line for each.
  std::string config(const std::string& key) { return repo.run({"config", "--local", "--get-all", key}).output; }

  TempRepo repo;
  test::ObservedService observed{repo};
};

TEST_F(SettingsTest, AutoPullSwitch) {
  service().setRepositoryAutoPullDisabled(repo.root(), false);  // never set: no error, nothing written
  EXPECT_EQ(config("vell.autoPullDisabled"), "");
  service().setRepositoryAutoPullDisabled(repo.root(), true);
  // Setting it twice must leave one value: a second, appended one would read as "true\ntrue\n".
  service().setRepositoryAutoPullDisabled(repo.root(), true);
  EXPECT_EQ(config("vell.autoPullDisabled"), "true\n");
  // Adds a second value by hand. Switching automatic pulls on again has to remove both, since one
  // left behind would still disable them.
  repo.git({"config", "--add", "vell.autoPullDisabled", "yes"});
  service().setRepositoryAutoPullDisabled(repo.root(), false);
  EXPECT_EQ(config("vell.autoPullDisabled"), "");
}

TEST_F(SettingsTest, ClearingTheResetProtectionOutlastsLaterResets) {
  const std::string first = repo.head();
  repo.commitFile("b.txt", "b\n");
  // Moves main back by one commit and leaves a reset entry in its reflog, which is what marks the
  // branch as fetch-only.
  repo.git({"reset", "--hard", first});
  const auto root = test::checked(service(), repo.root());
  EXPECT_TRUE(detail::needsFetchOnly(root, "main"));
  service().clearResetProtection(repo.root(), "main");
  // The key is set to false and not just removed: a stored answer wins over the reflog, where the
  // reset entry remains.
  EXPECT_EQ(config("branch.main.vellFetchOnly"), "false\n");
  // One more reset after the clearing must not bring the protection back.
  repo.git({"reset", "--hard", "HEAD"});
  EXPECT_FALSE(detail::needsFetchOnly(root, "main"));
}

TEST_F(SettingsTest, UpstreamSetEmptiedAndRemovedAgain) {
  TempRepo clone = repo.clone("clone");
  test::ObservedService inClone{clone};
  // Starts from the clone's local main, so topic has no upstream until the service sets one.
  clone.branch("topic");
  inClone.service.setBranchUpstream(clone.root(), "topic", "origin/main");
  EXPECT_EQ(clone.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/main\n");
  // An empty string removes the upstream, as nullopt does.
  inClone.service.setBranchUpstream(clone.root(), "topic", "");
  EXPECT_NE(clone.run({"rev-parse", "--abbrev-ref", "topic@{upstream}"}).status, 0);
  // Nothing is left to remove by now, so git's failure is passed on instead of being taken for
  // success.
  EXPECT_EQ(vellErrorText([&] { inClone.service.setBranchUpstream(clone.root(), "topic", std::nullopt); }),
            "fatal: Branch 'topic' has no upstream information");
  EXPECT_EQ(vellErrorText([&] { inClone.service.setBranchUpstream(clone.root(), "topic", "origin/none"); }),
            "fatal: the requested upstream branch 'origin/none' does not exist\n"
            "hint: \n"
            "hint: If you are planning on basing your work on an upstream\n"
            "hint: branch that already exists at the remote, you may need to\n"
            "hint: run \"git fetch\" to retrieve it.\n"
            "hint: \n"
            "hint: If you are planning to push out a new local branch that\n"
            "hint: will track its remote counterpart, you may want to use\n"
            "hint: \"git push -u\" to set the upstream config as you push.\n"
            "hint: Disable this message with \"git config advice.setUpstreamFailure false\"");
}

TEST_F(SettingsTest, AnEmptyBranchIsRefusedBeforeAnyGitRun) {
  // The path does not exist, so this text can only come from the check of the branch name, before
  // the root is looked at.
  EXPECT_EQ(vellErrorText([&] { service().clearResetProtection("/nonexistent", ""); }), "当前不位于本地分支。");
  EXPECT_EQ(vellErrorText([&] { service().setBranchUpstream("/nonexistent", "", "origin/main"); }),
            "当前不位于本地分支。");
  EXPECT_TRUE(observed.newRuns().empty());
}

TEST_F(SettingsTest, RootCheck) {
  repo.write("sub/x", "x\n");
  EXPECT_EQ(vellErrorText([&] { service().setRepositoryAutoPullDisabled(repo.path("sub"), true); }),
            "工作树目录已经变化，请重新打开仓库。");
  // Read in the real root: the refused call must not have written to the repository that contains
  // sub.
  EXPECT_EQ(config("vell.autoPullDisabled"), "");
}

}  // namespace
}  // namespace vell
