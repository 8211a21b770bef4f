// Stashes in real repositories: the list, creating, applying and dropping by object id, and the
// per-file patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/git/git_service.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::TempRepo;
using test::vellErrorText;

// Gives each test a repository with two commits on main and a service whose git runs are recorded.
// Tests call newRuns before the step of interest to drop what was recorded earlier, then again to
// read that step's commands.
class StashTest : public testing::Test {
 protected:
  StashTest() {
    head = repo.commitFile("a.txt", "a\n");
    repo.commitFile("b.txt", "b\n");
    head = repo.head();
    observed.newRuns();
  }

  // Passes the head field and "main" as the expected state, so it works only while the repository
  // is on main at that commit. A test that commits must update head before calling it again.
  void create(const std::string& message, bool includeUntracked = false) {
    service().createStash(
        repo.root(),
        {.message = message, .includeUntracked = includeUntracked, .expectedHead = head, .expectedBranch = "main"});
  }
  std::vector<StashEntry> list() { return service().stashes(repo.root()); }
  // Looks for the object id, since a stash's position changes whenever another one is created or
  // dropped.
  bool listed(const std::string& oid) {
    const auto entries = list();
    return std::any_of(entries.begin(), entries.end(), [&](const StashEntry& entry) { return entry.oid == oid; });
  }
  GitService& service() { return observed.service; }

  // Must stay above observed, which is built from it: members are initialized in the order of
  // their declaration.
  TempRepo repo;
  test::ObservedService observed{repo};
  std::string head;
};

TEST_F(StashTest, MessagesAreCheckedBeforeAnyGitRun) {
  // Each message has a line break or a NUL in the middle, among them the Unicode separators
  // U+2028, U+2029 and U+0085. A break at the end is accepted, as "m\n" in the next test shows.
  for (const std::string& message : {"a\r\nb"s, "a\u2028b"s, "a\u0085b"s, "a\0b"s, "a\nb"s, "a\u2029b"s}) {
    // There is something to stash, so the refusal cannot be due to an unchanged worktree.
    repo.write("a.txt", "changed\n");
    EXPECT_EQ(vellErrorText([&] { create(message); }), "储藏说明需为单行文本。");
  }
  EXPECT_TRUE(observed.newRuns().empty());
}

TEST_F(StashTest, CreateNamesTheStashAfterTheBranchOrTheDetachedHead) {
  repo.write("a.txt", "changed\n");
  // A blank message is replaced by "Vell: " and the branch name. Git itself puts "On main: " in
  // front.
  create("  ");
  repo.write("a.txt", "again\n");
  create("m\n");
  // The list starts with the newest stash, so the first one created is at index 1.
  EXPECT_EQ(list()[1].message, "On main: Vell: main");
  EXPECT_EQ(list()[0].message, "On main: m");
  const auto runs = observed.shim.runs();
  // Finds the earliest push, the one made with the blank message.
  const auto push =
      std::find_if(runs.begin(), runs.end(), [](const auto& run) { return run.line().starts_with("stash push"); });
  ASSERT_NE(push, runs.end());
  EXPECT_EQ(push->line(), "stash push -m Vell: main");
  EXPECT_EQ(push->arguments[0], "--no-literal-pathspecs");

  repo.git({"switch", "-q", "--detach"});
  repo.write("a.txt", "detached\n");
  // No expected branch stands for a detached HEAD. The default message then uses the first 8
  // characters of the commit id, and head still holds because stashing does not move HEAD.
  service().createStash(repo.root(), {.message = "", .expectedHead = head, .expectedBranch = std::nullopt});
  EXPECT_EQ(list()[0].message, "On (no branch): Vell: " + head.substr(0, 8));
}

TEST_F(StashTest, CreateRefusesAMovedHeadAnUnbornBranchAndNothingToSave) {
  repo.write("a.txt", "changed\n");
  EXPECT_EQ(vellErrorText([&] {
              service().createStash(repo.root(), {.message = "m", .expectedHead = head, .expectedBranch = "other"});
            }),
            "当前分支或 HEAD 已变化，未创建储藏。");
  // The branch matches this time and only the commit id differs, which leads to the same refusal.
  EXPECT_EQ(vellErrorText([&] {
              service().createStash(repo.root(),
                                    {.message = "m", .expectedHead = std::string(40, '0'), .expectedBranch = "main"});
            }),
            "当前分支或 HEAD 已变化，未创建储藏。");
  // Takes back the tracked change, so that the untracked file below is the only thing left to
  // save.
  repo.git({"checkout", "-q", "--", "a.txt"});

  repo.write("new.txt", "untracked\n");
  observed.newRuns();
  EXPECT_EQ(vellErrorText([&] { create("m"); }),
            "当前没有已跟踪文件的改动可储藏（如需包含未跟踪文件，请勾选对应选项）。");
  for (const std::string& run : observed.newRuns()) EXPECT_FALSE(run.starts_with("stash push")) << run;
  create("with untracked", true);
  EXPECT_EQ(list()[0].message, "On main: with untracked");
  EXPECT_FALSE(repo.run({"ls-files", "--error-unmatch", "new.txt"}).status == 0);
  // The stash above took new.txt along, so nothing remains. As untracked files were already
  // included, the message does not suggest that option.
  EXPECT_EQ(vellErrorText([&] { create("m", true); }), "当前工作树没有可储藏的改动。");

  const TempRepo unborn(TempRepo::Options{.name = "unborn"});
  unborn.write("x", "x");
  EXPECT_EQ(vellErrorText([&] {
              service().createStash(
                  unborn.root(),
                  {.message = "m", .includeUntracked = true, .expectedHead = "", .expectedBranch = "main"});
            }),
            "首次提交前无法创建储藏。");
}

TEST_F(StashTest, ApplyAndDropRefuseBadOrUnlistedObjectIds) {
  // The length of 40 is right, but "g" is not a hexadecimal digit.
  const StashEntry bad{.oid = std::string(39, 'a') + "g", .name = "stash@{0}", .message = "m"};
  EXPECT_EQ(vellErrorText([&] { service().applyStash(repo.root(), bad, {}); }), "储藏标识无效。");
  EXPECT_EQ(vellErrorText([&] { service().dropStash(repo.root(), bad); }), "储藏标识无效。");
  EXPECT_EQ(vellErrorText([&] { service().stashFilePatches(repo.root(), bad); }), "Stash 标识无效。");
  EXPECT_TRUE(observed.newRuns().empty());

  // A well-formed id of a real commit that is not in the stash list. The name "stash@{0}" does not
  // help it through.
  const StashEntry gone{.oid = head, .name = "stash@{0}", .message = "m"};
  EXPECT_EQ(vellErrorText([&] { service().applyStash(repo.root(), gone, {}); }), "该储藏已不存在，请刷新列表。");
  EXPECT_EQ(vellErrorText([&] { service().dropStash(repo.root(), gone); }), "该储藏已不存在，请刷新列表。");
  repo.write("sub/x", "x");
  // The same entry now gives the root error in place of the missing-stash error, so the root is
  // checked first.
  EXPECT_EQ(vellErrorText([&] { service().dropStash(repo.path("sub"), gone); }),
            "工作树目录已经变化，请重新打开仓库。");
}

TEST_F(StashTest, ApplyRestoresTheIndexWhenAskedAndDropsOnlyAfterACleanApply) {
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  create("staged");
  const StashEntry stash = list()[0];
  service().applyStash(repo.root(), stash, {.dropAfter = true, .restoreIndex = true});
  const auto runs = observed.newRuns();
  // "M" in the first column means the change is staged again. A plain apply, without --index,
  // would show it in the second column.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");
  EXPECT_FALSE(listed(stash.oid));
  EXPECT_NE(std::find(runs.begin(), runs.end(), "stash apply --index " + stash.oid), runs.end());
  // Apply takes the object id, but git stash drop accepts only a stash reference, so the id has to
  // be turned into a position first.
  EXPECT_EQ(runs.back(), "stash drop stash@{0}");

  // A conflicting apply keeps the stash, whatever dropAfter says.
  repo.git({"commit", "-qm", "staged"});
  // HEAD has moved with the commit, and create would be refused with the old id.
  head = repo.head();
  repo.write("a.txt", "mine\n");
  create("mine");
  // Changes the line that the stash also changes, so applying it must conflict.
  repo.commitFile("a.txt", "theirs\n");
  const StashEntry conflicting = list()[0];
  EXPECT_NE(vellErrorText([&] { service().applyStash(repo.root(), conflicting, {.dropAfter = true}); }), "<no error>");
  EXPECT_TRUE(listed(conflicting.oid));
}

TEST_F(StashTest, AStashDroppedByAnotherProgramBetweenApplyAndDropIsNoError) {
  repo.write("a.txt", "changed\n");
  create("m");
  const StashEntry stash = list()[0];
  observed.onRun = [&](ProcessEvent event, const ProcessRequest& request) {
    // Acting on the exit of the apply puts the foreign drop after the apply and before the
    // service's own drop. It goes through repo.git, so it does not show up among the observed
    // runs.
    if (event == ProcessEvent::exited && test::ObservedService::line(request).starts_with("stash apply")) {
      repo.git({"stash", "drop", "-q"});
    }
  };
  service().applyStash(repo.root(), stash, {.dropAfter = true});
  for (const std::string& run : observed.newRuns()) EXPECT_FALSE(run.starts_with("stash drop")) << run;
  EXPECT_EQ(repo.read("a.txt"), "changed\n");
}

TEST_F(StashTest, DropFindsTheStashAtItsNewPosition) {
  repo.write("a.txt", "first\n");
  create("first");
  // Taken while this stash is at position 0. After two more are created, its stored name points to
  // "third", so dropping by name would delete the wrong stash.
  const StashEntry first = list()[0];
  repo.write("a.txt", "second\n");
  create("second");
  repo.write("a.txt", "third\n");
  create("third");
  observed.newRuns();
  service().dropStash(repo.root(), first);  // listed as stash@{0}, now stash@{2}
  EXPECT_EQ(observed.newRuns().back(), "stash drop stash@{2}");
  const auto rest = list();
  // Stops the test here on a wrong size, as the lines below index into the list.
  ASSERT_EQ(rest.size(), 2U);
  EXPECT_EQ(rest[0].message, "On main: third");
  EXPECT_EQ(rest[1].message, "On main: second");
}

TEST_F(StashTest, FilePatchesOfTrackedAndUntrackedFiles) {
  EXPECT_TRUE(list().empty());
  repo.write("a.txt", "a\nmore\n");
  repo.write("new.txt", "untracked\n");
  create("both", true);
  const StashEntry stash = list()[0];
  EXPECT_EQ(stash.name, "stash@{0}");
  observed.newRuns();

  const auto patches = service().stashFilePatches(repo.root(), stash);
  ASSERT_EQ(patches.size(), 2U);
  EXPECT_EQ(patches[0].file,
            (FileChange{.path = "a.txt", .originalPath = std::nullopt, .index = U'M', .working = U' '}));
  // An untracked file has no earlier version, so it is reported as added, with a blank working
  // state.
  EXPECT_EQ(patches[1].file,
            (FileChange{.path = "new.txt", .originalPath = std::nullopt, .index = U'A', .working = U' '}));
  EXPECT_TRUE(patches[0].text.starts_with("diff --git a/a.txt b/a.txt\n"));
  EXPECT_TRUE(patches[0].text.ends_with("+more\n"));
  EXPECT_TRUE(patches[1].text.ends_with("+untracked\n"));
  // One command supplies both the file list and the patch text, and it names the stash by id.
  EXPECT_EQ(observed.newRuns(),
            (std::vector<std::string>{"stash show --include-untracked --patch-with-raw -z --no-color --no-ext-diff "
                                      "--no-textconv --submodule=short " +
                                      stash.oid + " --"}));
  EXPECT_EQ(service().stashDiff(repo.root(), stash), patches[0].text + patches[1].text);
}

}  // namespace
}  // namespace vell
