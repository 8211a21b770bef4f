/*
 * Checks how a ref becomes a list of revisions for git log, how the tracked remote ref is found,
 * and how the log is cut into pages of 50 commits tied to a scope. A scope pairs the ref with a
 * digest of its range and tips: readHistoryPage hands it out with a page, and historyPage takes it
 * back with an offset and refuses it once the history has moved. The repositories are real and
 * temporary, and the expected values come from git itself where possible. Where the commands
 * matter, a shim records each run so that their number, order and arguments can be compared.
 */
#include "core/git/history.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <stop_token>

#include "core/git/git_service.hpp"
#include "core/platform/crypto.hpp"
#include "tests/git/history_fixture.hpp"
#include "tests/git/roots.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

std::vector<std::string> range(const GitService& service, const std::string& root, std::optional<std::string> ref) {
  return detail::historyRange(test::asGiven(service, root), ref);
}

// A clone whose main follows origin/main, with a branch without upstream, a branch whose upstream
// was never fetched, a branch following a local branch, a tag, and feat/x (so that "refs/heads/feat"
// names no branch but matches a pattern).
struct RangeRepo {
  // origin is declared before clone because members are built in declaration order, and clone is
  // made out of origin.
  TempRepo origin;
  TempRepo clone;
  // The comma expression commits to origin first and then yields the clone. Cloning an empty
  // origin would leave no main to branch from and no origin/main to follow.
  RangeRepo() : origin(), clone((origin.commitFile("a", "1"), origin.clone("clone"))) {
    clone.branch("solo");
    clone.branch("gone");
    // The upstream is written straight into the configuration, so branch gone names
    // refs/remotes/origin/gone although that ref does not exist.
    clone.git({"config", "branch.gone.remote", "origin"});
    clone.git({"config", "branch.gone.merge", "refs/heads/gone"});
    // Tracking a local branch sets its remote to ".", so the upstream is refs/heads/main and not a
    // ref below refs/remotes.
    clone.git({"branch", "-q", "--track", "local", "main"});
    clone.git({"branch", "-q", "--track", "feat/x", "origin/main"});
    clone.tag("release-2");
  }
};

TEST(HistoryRangeTest, RangeOfEachKindOfRef) {
  RangeRepo repo;
  const GitService service{std::string(test::kRealGit)};
  const std::string& root = repo.clone.root();
  using Range = std::vector<std::string>;
  struct Case {
    std::optional<std::string> ref;
    Range expected;
  };
  // A local branch is the only kind of ref that brings a second revision, and only if its remote
  // upstream resolves. Without a ref the range is everything, with HEAD named as well because
  // --all alone need not cover a detached HEAD in every git command.
  const Case cases[] = {
      {std::nullopt, {"--all", "HEAD"}},
      {"refs/remotes/origin/main", {"refs/remotes/origin/main"}},
      {"refs/tags/release-2", {"refs/tags/release-2"}},
      {"refs/heads/main", {"refs/heads/main", "refs/remotes/origin/main"}},
      {"refs/heads/solo", {"refs/heads/solo"}},
      {"refs/heads/gone", {"refs/heads/gone"}},    // tracked ref does not resolve
      {"refs/heads/local", {"refs/heads/local"}},  // upstream is a local branch
      {"refs/heads/feat", {"refs/heads/feat"}},    // only refs/heads/feat/x exists
      {"refs/heads/feat/x", {"refs/heads/feat/x", "refs/remotes/origin/main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref.value_or("<none>"));
    EXPECT_EQ(range(service, root, c.ref), c.expected);
  }
}

TEST(HistoryRangeTest, RefusesNamesThatAreNotFullRefNames) {
  TempRepo repo;
  const std::string oid = repo.commitFile("a", "1");
  const GitService service{std::string(test::kRealGit)};
  // The explicit length keeps the NUL: 11 bytes of "refs/heads/" and the three of a, NUL and b
  // make 14. Built from the bare literal, the string would end at "refs/heads/a" and test an
  // ordinary name.
  for (const std::string& ref : {std::string("HEAD"), oid, std::string("main"), std::string("refs/heads/a\nb"),
                                 std::string("refs/heads/a\0b", 14)}) {
    EXPECT_EQ(vellErrorText([&] { range(service, repo.root(), ref); }), "引用名称无效，请刷新分支列表。");
  }
}

TEST(TrackedRemoteRefTest, ExactBranchOnlyAndNoStatusRunWithCommits) {
  RangeRepo repo;
  GitShim shim(repo.clone.dir());
  const GitService service(shim.path());
  const std::string& root = repo.clone.root();
  EXPECT_EQ(detail::trackedRemoteRef(test::asGiven(service, root), "refs/heads/main"), "refs/remotes/origin/main");
  EXPECT_EQ(detail::trackedRemoteRef(test::asGiven(service, root), "refs/heads/local"), std::nullopt);
  EXPECT_EQ(detail::trackedRemoteRef(test::asGiven(service, root), "refs/heads/solo"), std::nullopt);
  // "refs/heads/feat" used as a pattern also finds refs/heads/feat/x, which does track
  // origin/main. The answer must be empty, so the name found has to be compared with the name
  // asked for.
  EXPECT_EQ(detail::trackedRemoteRef(test::asGiven(service, root), "refs/heads/feat"), std::nullopt);
  // Once HEAD has a commit, the ref listing answers all four questions, including the three with
  // an empty answer, without the cost of a status run.
  for (const auto& run : shim.runs()) EXPECT_FALSE(run.line().starts_with("status")) << run.line();
}

TEST(TrackedRemoteRefTest, UnbornHeadUsesTheStatusHeaderOfItsOwnBranch) {
  TempRepo repo;  // unborn main
  // The remote is never fetched and its path need not exist. Adding it gives the fetch mapping
  // that turns refs/heads/trunk into refs/remotes/origin/trunk.
  repo.git({"remote", "add", "origin", repo.dir().path("elsewhere")});
  repo.git({"config", "branch.main.remote", "origin"});
  // The upstream is called trunk and not main, so an answer put together from the branch's own
  // name would fail.
  repo.git({"config", "branch.main.merge", "refs/heads/trunk"});
  const GitService service{std::string(test::kRealGit)};
  EXPECT_EQ(detail::trackedRemoteRef(test::asGiven(service, repo.root()), "refs/heads/main"),
            "refs/remotes/origin/trunk");
  // Another branch is not answered with HEAD's upstream.
  EXPECT_EQ(detail::trackedRemoteRef(test::asGiven(service, repo.root()), "refs/heads/other"), std::nullopt);
  // The range of the unborn branch shows it alone: its tracked ref does not resolve.
  EXPECT_EQ(range(service, repo.root(), "refs/heads/main"), (std::vector<std::string>{"refs/heads/main"}));

  // A local upstream is reported by git's header as a bare branch name: no remote owns it.
  repo.git({"config", "branch.main.remote", "."});
  repo.git({"config", "branch.main.merge", "refs/heads/trunk"});
  EXPECT_EQ(detail::trackedRemoteRef(test::asGiven(service, repo.root()), "refs/heads/main"), std::nullopt);
}

// ---- Pages ----

std::vector<std::string> gitLog(const TempRepo& repo, const std::vector<std::string>& range) {
  // The same order as the page log, but in one run without skip or limit. The closing "--" makes
  // git read the names before it as revisions and not as paths.
  std::vector<std::string> arguments = {"log", "--topo-order", "--format=%H"};
  arguments.insert(arguments.end(), range.begin(), range.end());
  arguments.emplace_back("--");
  return test::linesOf(repo.git(arguments));
}

TEST(HistoryPageTest, PagesOfAHistoryWithMerges) {
  TempRepo repo;
  test::importCommits(repo, test::mainLine(120, 10));
  const GitService service{std::string(test::kRealGit)};
  const auto expected = gitLog(repo, {"--all", "HEAD"});
  // With 120 commits the pages hold 50, 50 and 20, which covers a first, a middle and a short last
  // page.
  ASSERT_EQ(expected.size(), 120u);

  const auto first = detail::readHistoryPage(test::asGiven(service, repo.root()), std::nullopt, 0, std::nullopt);
  EXPECT_EQ(first.nextOffset, 50);
  EXPECT_EQ(first.scope.ref, std::nullopt);
  // The revision holds the raw 32 bytes of a SHA-256 digest; in hexadecimal it would be 64
  // characters long.
  EXPECT_EQ(first.scope.revision.size(), 32u);
  GitService gated{std::string(test::kRealGit)};
  const auto second = gated.historyPage(repo.root(), first.scope, *first.nextOffset);
  EXPECT_EQ(second.nextOffset, 100);
  EXPECT_EQ(second.scope, first.scope);
  const auto last = gated.historyPage(repo.root(), first.scope, *second.nextOffset);
  EXPECT_EQ(last.nextOffset, std::nullopt);
  ASSERT_EQ(last.commits.size(), 20u);

  // The three pages joined must equal the single log, which shows that no commit is lost or
  // repeated at offsets 50 and 100, even between the sides of a merge.
  std::vector<std::string> all = test::oidsOf(first.commits);
  for (const auto* page : {&second, &last}) {
    const auto ids = test::oidsOf(page->commits);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  EXPECT_EQ(all, expected);
  // Parsed fields come through: the newest commit is the last merge, with two parents.
  EXPECT_EQ(first.commits[0].parents.size(), 2u);
  EXPECT_EQ(first.commits[0].subject, "merge 119");

  // An offset equal to the number of commits is no error: the page is empty and ends the paging.
  const auto beyond = gated.historyPage(repo.root(), first.scope, 120);
  EXPECT_TRUE(beyond.commits.empty());
  EXPECT_EQ(beyond.nextOffset, std::nullopt);
  const auto again = gated.historyPage(repo.root(), first.scope, 0);
  EXPECT_EQ(again, first);
}

TEST(HistoryPageTest, OffsetsBeyondGitsIntegerGiveTheEmptyPage) {
  TempRepo repo;
  test::importCommits(repo, test::mainLine(3));
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto scope = detail::readHistoryPage(test::asGiven(service, repo.root()), std::nullopt, 0, std::nullopt).scope;
  // git would read 2^31 as a negative skip and 2^32 + 1 as 1: neither may show commits.
  for (const std::int64_t offset :
       {std::int64_t{1} << 31, (std::int64_t{1} << 32) + 1, std::numeric_limits<std::int64_t>::max() - 50}) {
    // The last offset, max - 50, is the largest one accepted, because adding a page of 50 to it
    // still fits in 64 bits.
    SCOPED_TRACE(offset);
    const auto page = service.historyPage(repo.root(), scope, offset);
    EXPECT_TRUE(page.commits.empty());
    EXPECT_EQ(page.nextOffset, std::nullopt);
  }
  // Offsets too large for git are capped at 2147483647, which is 2^31 - 1, and so skip all three
  // commits. The read that fetched the scope used --skip=0 and does not match, so the count is
  // exactly one log for each offset.
  std::size_t capped = 0;
  for (const auto& run : shim.runs()) {
    if (run.line().starts_with("log --topo-order --skip=2147483647 -n 51 ")) ++capped;
  }
  EXPECT_EQ(capped, 3u);
}

// The log asks for 51 commits, one more than a page shows, and the extra one tells whether a next
// page exists. With exactly 50 commits it does not come, so there is no next offset.
TEST(HistoryPageTest, ExactlyOnePageHasNoNextOffset) {
  TempRepo repo;
  test::importCommits(repo, test::mainLine(50));
  const GitService service{std::string(test::kRealGit)};
  const auto page = detail::readHistoryPage(test::asGiven(service, repo.root()), "refs/heads/main", 0, std::nullopt);
  EXPECT_EQ(page.commits.size(), 50u);
  EXPECT_EQ(page.nextOffset, std::nullopt);
  EXPECT_EQ(page.scope.ref, "refs/heads/main");
}

TEST(HistoryPageTest, RevisionIsTheDigestOfTheRangeAndItsTips) {
  TempRepo repo;
  repo.commitFile("a", "1");
  repo.tag("t");
  repo.commitFile("a", "2");
  const GitService service{std::string(test::kRealGit)};
  // Hashes the expected bytes independently of the page code, so a change to what goes into the
  // revision shows up here.
  const auto digestHex = [](const std::string& bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hexDigest();
  };
  const auto all = detail::readHistoryPage(test::asGiven(service, repo.root()), std::nullopt, 0, std::nullopt);
  // The digest covers the range arguments joined by NUL, followed directly by the output of
  // rev-parse including its line ends. The length 10 is five bytes of "--all", one NUL and four of
  // "HEAD"; without it the string would stop at the NUL.
  EXPECT_EQ(test::hexOf(all.scope.revision),
            digestHex(std::string("--all\0HEAD", 10) + repo.git({"rev-parse", "--revs-only", "--all", "HEAD"})));
  // A range of one name has no separator. Offset 1 is already past the single commit the tag
  // reaches, yet the scope is still worked out in full.
  const auto tag = detail::readHistoryPage(test::asGiven(service, repo.root()), "refs/tags/t", 1, std::nullopt);
  EXPECT_EQ(test::hexOf(tag.scope.revision),
            digestHex("refs/tags/t" + repo.git({"rev-parse", "--revs-only", "refs/tags/t"})));
  // Same range, unchanged tips, another offset: the same scope.
  EXPECT_EQ(detail::readHistoryPage(test::asGiven(service, repo.root()), std::nullopt, 7, std::nullopt).scope,
            all.scope);
}

TEST(HistoryPageTest, StaleScopesAreRefused) {
  TempRepo origin;
  origin.commitFile("a", "1");
  TempRepo repo = origin.clone("clone");
  repo.commitFile("b", "1");
  // Both branches start at the same commit as main, while the first commit of origin stays one
  // step behind as a place to move topic to.
  repo.branch("topic");
  repo.branch("doomed");
  const std::string root = repo.root();
  GitService service{std::string(test::kRealGit)};
  const auto scopeOf = [&](std::optional<std::string> ref) {
    return detail::readHistoryPage(test::asGiven(service, root), ref, 0, std::nullopt).scope;
  };
  const auto refused = [&](const CommitHistoryScope& scope) {
    return vellErrorText([&] { service.historyPage(root, scope, 0); });
  };
  const std::string kStale = "提交历史已更新，请刷新后继续浏览。";

  // A fresh scope is read before each change, so each refusal has exactly one cause.
  auto all = scopeOf(std::nullopt);
  repo.git({"branch", "-f", "topic", "HEAD~1"});  // a moved branch
  EXPECT_EQ(refused(all), kStale);

  all = scopeOf(std::nullopt);
  // doomed points to the commit that main also holds, so the log itself would stay the same. The
  // scope is refused all the same, since the tips are listed per ref and one line is gone.
  repo.git({"branch", "-D", "doomed"});  // a deleted ref
  EXPECT_EQ(refused(all), kStale);

  all = scopeOf(std::nullopt);
  repo.commitFile("c", "1");  // a new commit
  EXPECT_EQ(refused(all), kStale);

  // The same revision bytes under another ref, or without the ref.
  const auto main = scopeOf("refs/heads/main");
  EXPECT_EQ(refused(CommitHistoryScope{.ref = "refs/heads/topic", .revision = main.revision}), kStale);
  EXPECT_EQ(refused(CommitHistoryScope{.ref = std::nullopt, .revision = main.revision}), kStale);
  // The control case: the unaltered scope is still accepted, so the two refusals above come from
  // the exchanged ref alone.
  EXPECT_EQ(vellErrorText([&] { service.historyPage(root, main, 0); }), "<no error>");

  // The tracked remote ref disappears: the range shrinks to the branch alone.
  repo.git({"update-ref", "-d", "refs/remotes/origin/main"});
  // The branch has not moved. The revision differs because the range behind it no longer names the
  // remote ref.
  EXPECT_EQ(refused(main), kStale);
}

TEST(HistoryPageTest, TipMovedDuringTheLogDiscardsThePage) {
  TempRepo repo;
  repo.commitFile("a", "1");
  repo.commitFile("a", "2");
  // A git stand-in that moves main back by one commit the first time a page's log starts.
  const std::string marker = repo.dir().path("moved");
  // The script moves the branch and then hands over to the real git, so the log already reads the
  // moved tip. "${10}" has to be the repository directory, which ties the script to the options
  // that the service puts before the subcommand: one more or one less shifts it. The braces are
  // needed because the shell reads $10 as $1 followed by 0.
  const std::string script = repo.dir().write("mover/git",
                                              "#!/bin/sh\n"
                                              "for a in \"$@\"; do\n"
                                              "  if [ \"$a\" = --topo-order ] && [ ! -e '" +
                                                  marker +
                                                  "' ]; then\n"
                                                  "    : > '" +
                                                  marker +
                                                  "'\n"
                                                  "    /usr/bin/git -C \"${10}\" update-ref refs/heads/main "
                                                  "refs/heads/main~1\n"
                                                  "  fi\n"
                                                  "done\n"
                                                  "exec /usr/bin/git \"$@\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The scope is read with the plain git, since reading it through the script would use up the one
  // move before the call under test.
  const GitService plain{std::string(test::kRealGit)};
  const auto scope = detail::readHistoryPage(test::asGiven(plain, repo.root()), std::nullopt, 0, std::nullopt).scope;
  GitService service(script);
  // The scope still matches when the call begins. Only the second look at the tips, after the log,
  // can notice the move, and the page read in between is dropped.
  EXPECT_EQ(vellErrorText([&] { service.historyPage(repo.root(), scope, 0); }), "提交历史已更新，请刷新后继续浏览。");
}

TEST(HistoryPageTest, InvalidInputsAndRootChecks) {
  TempRepo repo;
  repo.commitFile("dir/a", "1");
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const CommitHistoryScope scope{.ref = std::nullopt, .revision = std::string(32, '\0')};
  // The upper limit follows from the next offset: max - 49 plus a page of 50 is one more than 64
  // bits can hold, while max - 50 is still accepted.
  for (const std::int64_t offset :
       {std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::max() - 49}) {
    EXPECT_EQ(vellErrorText([&] { service.historyPage(repo.root(), scope, offset); }), "提交历史位置无效。");
  }
  // Offsets are judged before git runs at all.
  EXPECT_TRUE(shim.runs().empty());

  // dir lies inside the worktree, so git would work there, but it is not the top level and is
  // refused.
  EXPECT_EQ(vellErrorText([&] { service.historyPage(repo.path("dir"), scope, 0); }),
            "工作树目录已经变化，请重新打开仓库。");
  // An invalid ref is found after the gate and the root check.
  const CommitHistoryScope head{.ref = "HEAD", .revision = std::string(32, '\0')};
  // Two things are wrong here, the directory and the ref, and the error about the directory comes
  // first.
  EXPECT_EQ(vellErrorText([&] { service.historyPage(repo.path("dir"), head, 0); }),
            "工作树目录已经变化，请重新打开仓库。");
  EXPECT_EQ(vellErrorText([&] { service.historyPage(repo.root(), head, 0); }), "引用名称无效，请刷新分支列表。");

  std::stop_source stop;
  stop.request_stop();
  // A token stopped before the call must end it without a further git run, so the number of runs
  // is compared and not just the exception.
  const auto before = shim.runs().size();
  EXPECT_THROW(service.historyPage(repo.root(), scope, 0, stop.get_token()), CancellationError);
  EXPECT_EQ(shim.runs().size(), before);
}

TEST(HistoryPageTest, LocalBranchPageRunsTheRangeTwice) {
  TempRepo origin;
  origin.commitFile("a", "1");
  TempRepo repo = origin.clone("clone");
  GitShim shim(repo.dir());
  const GitService service(shim.path());
  detail::readHistoryPage(test::asGiven(service, repo.root()), "refs/heads/main", 0, std::nullopt);
  std::vector<std::string> lines;
  for (const auto& run : shim.runs()) lines.push_back(run.line());
  // --count=1 stops at the first match, and the full name is printed next to the upstream so that
  // a match below the name, such as feat/x for feat, can be told from the branch itself.
  const std::string rangeLookup = "for-each-ref --count=1 --format=%(refname)%00%(upstream) refs/heads/main";
  const std::string verify = "rev-parse --verify --quiet refs/remotes/origin/main^{commit}";
  const std::string tips = "rev-parse --revs-only refs/heads/main refs/remotes/origin/main";
  // Ten fields are separated by NUL, and -z puts a NUL between commits too, so a reader has to
  // count fields to find where a commit ends.
  const std::string log =
      "log --topo-order --skip=0 -n 51 -z "
      "--format=format:%H%x00%P%x00%an%x00%ae%x00%aI%x00%cn%x00%ce%x00%cI%x00%s%x00%b refs/heads/main "
      "refs/remotes/origin/main --";
  // The range is worked out and its tips are read before the log and again after it. The second
  // round is what detects a ref that moved, or an upstream that vanished, while the log ran.
  EXPECT_EQ(lines, (std::vector<std::string>{rangeLookup, verify, tips, log, rangeLookup, verify, tips}));
}

}  // namespace
}  // namespace vell
