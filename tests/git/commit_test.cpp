/*
 * Exercises committing in two steps: indexSnapshot records the staged tree together with HEAD and
 * the branch, and commit later creates a commit from that record if the repository still matches
 * it. Between the two steps the tests change the repository directly through TempRepo, behind the
 * service, to see that isCurrent and commit notice. The snapshot is the link between the steps, so
 * it has to be taken after staging and before the change under test. GitShim records the commands
 * and the input where their order or bytes matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/work_in_progress.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// The raw message of HEAD's commit object, after its header.
std::string headMessage(const TempRepo& repo) {
  const std::string object = repo.git({"cat-file", "commit", "HEAD"});
  // The first empty line ends the header. Adding 2 skips both newlines and keeps the rest
  // unchanged, trailing newlines included, so messages can be compared byte for byte.
  return object.substr(object.find("\n\n") + 2);
}

// A repository with a staged change to a, an unstaged change to b and an untracked u, so a test
// can tell what was staged from what merely exists. The member repo is constructed before the
// constructor body adds the changes to it.
struct StagedRepo {
  TempRepo repo;
  StagedRepo() { test::addChanges(repo); }
};

// ---- The staged snapshot ----

TEST(IndexSnapshotTest, RecordsWhatIsStaged) {
  StagedRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const IndexSnapshot snapshot = service.indexSnapshot(repo.root());
  EXPECT_EQ(snapshot.root, repo.root());
  EXPECT_EQ(snapshot.head, repo.head());
  EXPECT_EQ(snapshot.branch, "main");
  // Git ends the printed id with a newline, which the snapshot leaves out; the diff below is kept
  // exactly as printed.
  EXPECT_EQ(snapshot.tree + "\n", repo.git({"write-tree"}));
  EXPECT_EQ(snapshot.diff, repo.git({"diff", "--cached"}));
  EXPECT_NE(snapshot.diff.find("+a staged"), std::string::npos);
  // The s suffix makes a string of four bytes with both NULs in it; an ordinary literal would be
  // cut after the M.
  EXPECT_EQ(snapshot.files, "M\0a\0"s);
  // The calls made through repo.git above do not appear here, since the shim records just what the
  // service runs.
  EXPECT_EQ(shim.lines(), (std::vector<std::string>{
                              "rev-parse --show-toplevel",
                              "symbolic-ref --quiet HEAD",
                              "rev-parse --verify HEAD",
                              "write-tree",
                              "diff --cached --no-color --no-ext-diff --no-textconv",
                              "diff --cached --name-status -z",
                          }));
}

TEST(IndexSnapshotTest, RefusesWhenNothingIsStaged) {
  StagedRepo fixture;
  const TempRepo& repo = fixture.repo;
  // The edits to a and b stay in the working tree, so the refusal must come from the index alone
  // and not from a lack of changes.
  repo.git({"restore", "--staged", "a"});
  GitService service{std::string(test::kRealGit)};
  EXPECT_EQ(vellErrorText([&] { service.indexSnapshot(repo.root()); }), "请先暂存本次要提交的文件。");
  // A branch without commits has no HEAD tree to compare the index with, yet an empty index must
  // be refused with the same message.
  TempRepo unborn(TempRepo::Options{.name = "unborn"});
  unborn.write("u", "1");
  EXPECT_EQ(vellErrorText([&] { service.indexSnapshot(unborn.root()); }), "请先暂存本次要提交的文件。");
}

TEST(IndexSnapshotTest, UnbornAndDetached) {
  TempRepo repo;
  repo.write("first", "1\n");
  repo.git({"add", "first"});
  GitService service{std::string(test::kRealGit)};
  const IndexSnapshot unborn = service.indexSnapshot(repo.root());
  // An unborn branch already has a name but no commit, so the branch is filled in while head is
  // empty.
  EXPECT_EQ(unborn.head, "");
  EXPECT_EQ(unborn.branch, "main");
  // With no earlier commit to compare with, the staged file counts as added.
  EXPECT_EQ(unborn.files, "A\0first\0"s);

  repo.commit();
  repo.git({"switch", "-q", "--detach"});
  repo.write("first", "2\n");
  repo.git({"add", "first"});
  const IndexSnapshot detached = service.indexSnapshot(repo.root());
  // A detached HEAD has no branch at all, which the snapshot tells apart from any branch name by
  // an empty optional.
  EXPECT_EQ(detached.branch, std::nullopt);
  EXPECT_EQ(detached.head, repo.head());
}

TEST(IndexSnapshotTest, IsCurrentFollowsHeadBranchAndTree) {
  StagedRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitService service{std::string(test::kRealGit)};
  const IndexSnapshot snapshot = service.indexSnapshot(repo.root());
  EXPECT_TRUE(service.isCurrent(snapshot));

  // One more file staged, then unstaged again: the index records the same tree once more.
  repo.git({"add", "b"});
  EXPECT_FALSE(service.isCurrent(snapshot));
  repo.git({"restore", "--staged", "b"});
  EXPECT_TRUE(service.isCurrent(snapshot));

  // Detached at the same commit, then a branch at that commit checked out.
  repo.git({"switch", "-q", "--detach"});
  // The commit and the tree still equal the recorded ones; the change from main to no branch is
  // enough to make the snapshot stale.
  EXPECT_FALSE(service.isCurrent(snapshot));
  const IndexSnapshot detached = service.indexSnapshot(repo.root());
  EXPECT_TRUE(service.isCurrent(detached));
  repo.git({"switch", "-q", "-c", "other"});
  EXPECT_FALSE(service.isCurrent(detached));

  // A root that is gone fails; it is never answered with false.
  IndexSnapshot vanished = snapshot;
  vanished.root = repo.path("vanished");
  EXPECT_THROW(service.isCurrent(vanished), std::exception);
}

// ---- Committing ----

TEST(CommitTest, RefusesAnInvalidMessageBeforeTheGate) {
  TempRepo repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  // The root does not exist, so a check of the repository would fail with a different error.
  // Getting the message error shows that the text is checked first.
  const IndexSnapshot nowhere{
      .root = repo.path("missing"), .head = "", .tree = "", .branch = "main", .diff = "", .files = ""};
  // Refused are subjects that are blank, also when the blank is not ASCII, subjects that contain a
  // line feed or a NUL, and a body that contains a NUL. A subject with a lone carriage return is
  // accepted, as the next test shows.
  const CommitMessage refused[] = {
      {.subject = "   ", .body = ""},    {.subject = "", .body = "body"},         {.subject = "s\n", .body = ""},
      {.subject = "s\r\nx", .body = ""}, {.subject = "\n", .body = ""},           {.subject = "s", .body = "a\0b"s},
      {.subject = "s\0"s, .body = ""},   {.subject = "\xE3\x80\x80", .body = ""},  // an ideographic space
  };
  for (const CommitMessage& message : refused) {
    EXPECT_EQ(vellErrorText([&] { service.commit(nowhere, message); }), "请填写有效的提交标题。")
        << testing::PrintToString(message.subject);
  }
  EXPECT_TRUE(shim.runs().empty());
}

TEST(CommitTest, CommitsTheMessageByteForByte) {
  struct Case {
    CommitMessage message;
    std::string committed;
  };
  // The committed text is the subject, then an empty line and the body if there is one, then one
  // more newline. In the second case the body already ends with two newlines, so the commit ends
  // with three.
  const Case cases[] = {
      {{.subject = "Subject only", .body = ""}, "Subject only\n"},
      {{.subject = " s", .body = "line 1\nline 2\n\n"}, " s\n\nline 1\nline 2\n\n\n"},
      {{.subject = "a\rb", .body = ""}, "a\rb\n"},
      // Kept as typed although the repository asks git to strip: trailing spaces and a "#" line.
      {{.subject = "fix  ", .body = "#123 crash\nnext  "}, "fix  \n\n#123 crash\nnext  \n"},
  };
  for (const Case& c : cases) {
    // A commit uses up the staged change, so each case needs a repository of its own.
    StagedRepo fixture;
    const TempRepo& repo = fixture.repo;
    // With this setting git would drop trailing spaces and comment lines; the cleanup option on
    // the command line has to win over it.
    repo.git({"config", "commit.cleanup", "strip"});
    GitShim shim(repo.dir());
    GitService service(shim.path());
    const IndexSnapshot snapshot = service.indexSnapshot(repo.root());
    service.commit(snapshot, c.message);
    EXPECT_EQ(headMessage(repo), c.committed);
    EXPECT_EQ(repo.git({"rev-parse", "HEAD^{tree}"}), snapshot.tree + "\n");
    const auto runs = shim.runs();
    EXPECT_EQ(runs.back().line(), "commit --cleanup=verbatim --file -");
    // The message travels through standard input, so a subject that starts with a space or a body
    // line that starts with # needs no quoting.
    EXPECT_EQ(runs.back().input, c.message.text() + "\n");
    // Only the staged change went in.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), " M b\n?? u\n");
  }
}

TEST(CommitTest, PinsTheChecksAndGitRuns) {
  StagedRepo fixture;
  const TempRepo& repo = fixture.repo;
  // The snapshot is taken by a service without the shim, so that the recorded runs below belong to
  // commit alone.
  GitService plain{std::string(test::kRealGit)};
  const IndexSnapshot snapshot = plain.indexSnapshot(repo.root());
  GitShim shim(repo.dir());
  GitService service(shim.path());
  service.commit(snapshot, CommitMessage{.subject = "s", .body = ""});
  // The readings of branch, HEAD and tree all come before the commit, which is last: a check made
  // after it could no longer prevent it.
  EXPECT_EQ(shim.lines(), (std::vector<std::string>{
                              "rev-parse --show-toplevel",
                              "symbolic-ref --quiet HEAD",
                              "rev-parse --verify HEAD",
                              "symbolic-ref --quiet HEAD",
                              "rev-parse --verify HEAD",
                              "write-tree",
                              "commit --cleanup=verbatim --file -",
                          }));
  // line() leaves out the options in front of the subcommand, so the leading option has to be
  // checked on the arguments themselves.
  for (const auto& run : shim.runs()) EXPECT_EQ(run.arguments.front(), "--literal-pathspecs");
}

TEST(CommitTest, RefusesWhenTheRepositoryMovedSinceTheSnapshot) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing and get the
    // repository as an argument.
    void (*change)(const TempRepo&);
    const char* message;
  };
  // The third case commits the very tree that was staged, so index and branch still match the
  // snapshot and HEAD alone differs. That difference has a message of its own.
  const Case cases[] = {
      {"one more file staged",
       [](const TempRepo& r) {
         r.git({"add", "b"});
       },
       "暂存内容或分支已变化，请检查后重新提交。"},
      {"another branch at the same commit",
       [](const TempRepo& r) {
         r.git({"switch", "-q", "-c", "other"});
       },
       "暂存内容或分支已变化，请检查后重新提交。"},
      {"HEAD moved",
       [](const TempRepo& r) {
         r.git({"commit", "-q", "-m", "elsewhere"});
       },
       "HEAD 已被其他操作修改，请刷新后重试。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StagedRepo fixture;
    const TempRepo& repo = fixture.repo;
    GitService service{std::string(test::kRealGit)};
    const IndexSnapshot snapshot = service.indexSnapshot(repo.root());
    c.change(repo);
    // Read after the change, because in the third case HEAD has already moved and it is this newer
    // commit that must stay in place.
    const std::string before = repo.head();
    EXPECT_EQ(vellErrorText([&] { service.commit(snapshot, CommitMessage{.subject = "s", .body = ""}); }), c.message);
    EXPECT_EQ(repo.head(), before);
  }
}

TEST(CommitTest, ASnapshotCommitsOnce) {
  StagedRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitService service{std::string(test::kRealGit)};
  const IndexSnapshot snapshot = service.indexSnapshot(repo.root());
  service.commit(snapshot, CommitMessage{.subject = "once", .body = ""});
  const std::string committed = repo.head();
  // Branch and tree are still the recorded ones, but HEAD is now the commit just made and no
  // longer the one in the snapshot.
  EXPECT_EQ(vellErrorText([&] { service.commit(snapshot, CommitMessage{.subject = "twice", .body = ""}); }),
            "HEAD 已被其他操作修改，请刷新后重试。");
  EXPECT_EQ(repo.head(), committed);
}

TEST(CommitTest, AHookThatRefusesLeavesNothingCommitted) {
  StagedRepo fixture;
  const TempRepo& repo = fixture.repo;
  repo.write(".git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
  // Git ignores a hook file that is not executable, and the commit would then go through.
  std::filesystem::permissions(repo.path(".git/hooks/pre-commit"), std::filesystem::perms::owner_all);
  GitService service{std::string(test::kRealGit)};
  const IndexSnapshot snapshot = service.indexSnapshot(repo.root());
  const std::string before = repo.head();
  // The hook's own output becomes the error text, without the newline that echo adds.
  EXPECT_EQ(vellErrorText([&] { service.commit(snapshot, CommitMessage{.subject = "s", .body = ""}); }),
            "hook says no");
  EXPECT_EQ(repo.head(), before);
  // The failed attempt changed neither HEAD, branch nor index, so the same snapshot can be used to
  // try again.
  EXPECT_TRUE(service.isCurrent(snapshot));
}

TEST(CommitTest, MakesTheFirstCommitOfAnUnbornBranch) {
  TempRepo repo;
  repo.write("first", "1\n");
  repo.git({"add", "first"});
  GitService service{std::string(test::kRealGit)};
  const IndexSnapshot snapshot = service.indexSnapshot(repo.root());
  // The snapshot's head is empty here and has to count as matching a HEAD that does not resolve to
  // a commit yet.
  service.commit(snapshot, CommitMessage{.subject = "First", .body = ""});
  EXPECT_EQ(repo.git({"rev-list", "--count", "main"}), "1\n");
  EXPECT_EQ(headMessage(repo), "First\n");
}

}  // namespace
}  // namespace vell
