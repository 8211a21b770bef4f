// The operation in progress, the fetch-only decision and the upstream difference.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/git/git_core.hpp"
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

// Each test puts a repository into a state and asks a detail function about it. The service runs
// the real git; tests that must see or replace a git run build a second service over a shim. The
// fixtures below derive from this one to share the repository and the service.
class OperationStateTest : public testing::Test {
 protected:
  // Takes the root as a parameter so that a linked worktree can be asked as well as the main one.
  std::optional<GitOperation> operation(const std::string& root) const {
    return detail::currentOperation(test::asGiven(service, root));
  }
  std::optional<GitOperation> operation() const { return operation(repo.root()); }

  TempRepo repo;
  GitService service{std::string(test::kRealGit)};
};

TEST_F(OperationStateTest, MarkersInOrder) {
  repo.commit("first");
  const std::string git = repo.path(".git");
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::optional<GitOperation> expected;
  };
  // The rows fix the precedence: a rebase directory beats MERGE_HEAD, which beats REVERT_HEAD,
  // which beats CHERRY_PICK_HEAD. ORIG_HEAD and REBASE_HEAD are no sign of an operation by
  // themselves.
  const Case cases[] = {
      {{}, {}, std::nullopt},
      {{"MERGE_HEAD"}, {"rebase-merge"}, GitOperation::rebase},
      {{"MERGE_HEAD"}, {"rebase-apply"}, GitOperation::rebase},
      {{"MERGE_HEAD", "REVERT_HEAD"}, {}, GitOperation::merge},
      {{"REVERT_HEAD", "CHERRY_PICK_HEAD"}, {}, GitOperation::revert},
      {{"CHERRY_PICK_HEAD"}, {}, GitOperation::cherryPick},
      {{}, {"MERGE_HEAD"}, GitOperation::merge},  // a directory counts too
      {{"ORIG_HEAD", "REBASE_HEAD"}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // "0" is no object name, so a marker counts by being there and not by what it holds.
    for (const auto& file : c.files) test::writeFile(git + "/" + file, "0\n");
    for (const auto& directory : c.directories) fs::create_directory(git + "/" + directory);
    EXPECT_EQ(operation(), c.expected) << (c.files.empty() ? "" : c.files.front());
    // Markers left behind would outrank or add to those of the next row, so each row removes its
    // own.
    for (const auto& name : c.files) fs::remove_all(git + "/" + name);
    for (const auto& name : c.directories) fs::remove_all(git + "/" + name);
  }
  // A link counts when its target exists.
  fs::create_symlink(repo.path("target"), git + "/CHERRY_PICK_HEAD");
  // The target does not exist yet, so the dangling link must not count. Writing an empty target is
  // enough to change the answer.
  EXPECT_EQ(operation(), std::nullopt);
  repo.write("target", "");
  EXPECT_EQ(operation(), GitOperation::cherryPick);
}

TEST_F(OperationStateTest, RealOperationsInProgress) {
  repo.commitFile("a.txt", "base\n");
  // side and main both rewrite the one line of a.txt, so the merge, the pick and the rebase below
  // each stop at a conflict. Every operation is aborted before the next one, or its markers would
  // still be there.
  repo.git({"switch", "-q", "-c", "side"});
  const std::string side = repo.commitFile("a.txt", "side\n");
  repo.checkout("main");
  const std::string mainTip = repo.commitFile("a.txt", "main\n");
  EXPECT_EQ(operation(), std::nullopt);

  EXPECT_NE(repo.run({"merge", "-q", "side"}).status, 0);
  EXPECT_EQ(operation(), GitOperation::merge);
  repo.git({"merge", "--abort"});

  EXPECT_NE(repo.run({"cherry-pick", side}).status, 0);
  EXPECT_EQ(operation(), GitOperation::cherryPick);
  repo.git({"cherry-pick", "--abort"});

  // Reverting mainTip would apply cleanly while it is the newest change to the line. This later
  // edit of the same line makes the revert conflict.
  repo.commitFile("a.txt", "after\n");
  EXPECT_NE(repo.run({"revert", "--no-edit", mainTip}).status, 0);
  EXPECT_EQ(operation(), GitOperation::revert);
  repo.git({"revert", "--abort"});

  EXPECT_NE(repo.run({"rebase", "-q", "side"}).status, 0);
  EXPECT_EQ(operation(), GitOperation::rebase);
  repo.git({"rebase", "--abort"});
  EXPECT_EQ(operation(), std::nullopt);
}

TEST_F(OperationStateTest, LinkedWorktreeHasItsOwnMarkers) {
  repo.commit("first");
  const TempRepo linked = repo.addWorktree("linked", "feature");
  // Goes into the main worktree's git directory. The linked worktree keeps its state under
  // .git/worktrees/linked, so it must still report nothing, and its own rebase-merge directory
  // must not affect the main one.
  test::writeFile(repo.path(".git/MERGE_HEAD"), "0\n");
  EXPECT_EQ(operation(linked.root()), std::nullopt);
  EXPECT_EQ(operation(), GitOperation::merge);
  fs::create_directory(repo.path(".git/worktrees/linked/rebase-merge"));
  EXPECT_EQ(operation(linked.root()), GitOperation::rebase);
}

TEST_F(OperationStateTest, OutsideARepositoryFails) {
  // A .git file that points to a missing directory makes git fail outright instead of searching
  // the parent directories. That failure must surface as an error and not as "no operation".
  const std::string plain = repo.dir().write("plain/.git", "gitdir: " + repo.dir().path("plain/missing") + "\n");
  EXPECT_EQ(vellErrorText([&] { operation(repo.dir().path("plain")); }),
            "fatal: not a git repository: " + repo.dir().path("plain/missing"));
}

class FetchOnlyTest : public OperationStateTest {
 protected:
  // Asks about a branch by name, so a branch that is not checked out can be queried too.
  bool fetchOnly(const std::string& branch = "main") const {
    return detail::needsFetchOnly(test::asGiven(service, repo.root()), branch);
  }
};

TEST_F(FetchOnlyTest, ReflogResetDecidesWithoutTheKey) {
  const std::string first = repo.commit("first");
  repo.commit("second");
  repo.branch("other");
  EXPECT_FALSE(fetchOnly());
  // Moves main back and leaves a reset entry in main's reflog, which decides as long as the key is
  // not set.
  repo.git({"reset", "-q", "--hard", first});
  EXPECT_TRUE(fetchOnly());
  // The reset no longer newest in the reflog still counts.
  repo.commit("third");
  repo.commit("fourth");
  EXPECT_TRUE(fetchOnly());
  // other has a reflog of its own, in which no reset was recorded.
  EXPECT_FALSE(fetchOnly("other"));
}

TEST_F(FetchOnlyTest, ConfiguredValueWinsWithoutReadingTheReflog) {
  const std::string first = repo.commit("first");
  repo.commit("second");
  // Spellings that git accepts as true; --bool turns each of them into "true" before the service
  // reads it.
  for (const std::string value : {"true", "yes", "1", "on"}) {
    repo.git({"config", "branch.main.vellFetchOnly", value});
    EXPECT_TRUE(fetchOnly()) << value;
  }
  GitShim shim(repo.dir());
  EXPECT_TRUE(detail::needsFetchOnly(test::asGiven(GitService(shim.path()), repo.root()), "main"));
  // A single logged run shows that the configured value settles the answer before any reflog is
  // read.
  ASSERT_EQ(shim.runs().size(), 1U);
  EXPECT_EQ(shim.runs()[0].line(), "config --local --bool --get branch.main.vellFetchOnly");

  // Now the reflog alone would say true, so a false result proves that the configured false wins.
  repo.git({"reset", "-q", "--hard", first});
  repo.git({"config", "branch.main.vellFetchOnly", "false"});
  EXPECT_FALSE(fetchOnly());
}

TEST_F(FetchOnlyTest, KeyOutsideTheLocalConfigurationIsIgnored) {
  // The reflog has no reset either, so a true result could come from nowhere but this global file.
  repo.commit("first");
  // A git that reads a global configuration of its own which sets the key.
  const std::string global = repo.dir().write("global.gitconfig", "[branch \"main\"]\n\tvellFetchOnly = true\n");
  // Sets GIT_CONFIG_GLOBAL just before it replaces itself with the real git, so the value holds
  // whatever environment the service passes on.
  const std::string wrapper =
      repo.dir().write("git-with-global", "#!/bin/sh\nGIT_CONFIG_GLOBAL='" + global + "' exec " +
                                              std::string(test::kRealGit) + " \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  EXPECT_FALSE(detail::needsFetchOnly(test::asGiven(GitService(wrapper), repo.root()), "main"));
}

// An unusable value is an error and does not fall back to the reflog. git prints the key's last
// part in lower case, hence the spelling in the message.
TEST_F(FetchOnlyTest, ValueThatIsNoBooleanFails) {
  repo.commit("first");
  repo.git({"config", "branch.main.vellFetchOnly", "maybe"});
  EXPECT_EQ(vellErrorText([&] { fetchOnly(); }),
            "fatal: bad boolean config value 'maybe' for 'branch.main.vellfetchonly'");
}

class UpstreamDifferenceTest : public OperationStateTest {};

// main has l1 and l2 beyond the base and upstream has u1, which gives 2 and 1. A commit compared
// with itself gives 0 and 0, still a result and not nullopt.
TEST_F(UpstreamDifferenceTest, CountsBothSides) {
  const std::string base = repo.commit("base");
  repo.git({"switch", "-q", "-c", "upstream"});
  const std::string upstream = repo.commit("u1");
  repo.checkout("main");
  repo.commit("l1");
  const std::string local = repo.commit("l2");
  EXPECT_EQ(detail::upstreamDifference(test::asGiven(service, repo.root()), local, upstream, "origin/main"),
            (UpstreamDifference{.name = "origin/main", .localOnly = 2, .upstreamOnly = 1}));
  EXPECT_EQ(detail::upstreamDifference(test::asGiven(service, repo.root()), base, base, "same"),
            (UpstreamDifference{.name = "same", .localOnly = 0, .upstreamOnly = 0}));
  // Has the form of an object name, but no such object exists. An upstream that is gone gives no
  // difference instead of an error.
  const std::string absent(40, 'a');
  EXPECT_EQ(detail::upstreamDifference(test::asGiven(service, repo.root()), local, absent, "gone"), std::nullopt);
}

TEST_F(UpstreamDifferenceTest, ReadsExactlyTwoIntegers) {
  struct Case {
    std::string output;
    std::optional<std::pair<std::int64_t, std::int64_t>> expected;
  };
  // A word that is no integer does not spoil the result: " 1 x 2 " still gives 1 and 2. "1.5 2"
  // and the 20-digit number, too large for 64 bits, leave one usable integer, and one or three are
  // as bad as none.
  const Case cases[] = {
      {"3\t5\n", std::pair<std::int64_t, std::int64_t>{3, 5}},
      {"0\t0\n", std::pair<std::int64_t, std::int64_t>{0, 0}},
      {" 1 x 2 \n", std::pair<std::int64_t, std::int64_t>{1, 2}},
      {"+4\n-2", std::pair<std::int64_t, std::int64_t>{4, -2}},
      {"", std::nullopt},
      {"7\n", std::nullopt},
      {"1 2 3", std::nullopt},
      {"99999999999999999999 1", std::nullopt},
      {"1.5 2", std::nullopt},
  };
  for (const auto& c : cases) {
    GitShim shim(repo.dir());
    // Supplies the output in place of a real rev-list, so "a" and "b" need not name commits.
    shim.cue({.pattern = "rev-list", .status = 0, .output = c.output});
    const auto difference =
        detail::upstreamDifference(test::asGiven(GitService(shim.path()), repo.root()), "a", "b", "n");
    if (c.expected) {
      EXPECT_EQ(difference,
                (UpstreamDifference{.name = "n", .localOnly = c.expected->first, .upstreamOnly = c.expected->second}))
          << c.output;
    } else {
      EXPECT_EQ(difference, std::nullopt) << c.output;
    }
    // The command does not depend on the row, so it is checked once, for the first. With a...b and
    // --left-right git prints the left count first, which is why the first number is localOnly.
    if (&c == &cases[0]) {
      EXPECT_EQ(shim.runs()[0].line(), "rev-list --left-right --count a...b --");
    }
  }
}

TEST_F(UpstreamDifferenceTest, OtherFailuresAreReported) {
  GitShim shim(repo.dir());
  // In contrast to the absent commit above, this failure is raised with git's error text, without
  // its final newline.
  shim.cue({.pattern = "rev-list", .status = 129, .error = "usage: odd\n"});
  EXPECT_EQ(vellErrorText([&] {
              detail::upstreamDifference(test::asGiven(GitService(shim.path()), repo.root()), "a", "b", "n");
            }),
            "usage: odd");
}

}  // namespace
}  // namespace vell
