/*
 * Runs GitService's branch operations on throwaway repositories and checks the error text, the
 * refs and, in places, the exact git commands. With kRealGit the outcome in the repository counts;
 * a GitShim also records command lines, which shows what ran and in what order. Callers send the
 * state they last saw, such as an expected HEAD, branch or tip, and a mismatch is refused before a
 * ref changes. vellErrorText turns a thrown error into text and gives "<no error>" when nothing
 * was thrown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// A check that answers with its own message for this path must have run before the service looked
// at the directory. Tests pair it with an empty shim.runs() to show that no git command started
// either.
constexpr const char* kUnusableRoot = "/nonexistent/vell-root";

bool anyRunMentions(const GitShim& shim, std::string_view text) {
  for (const auto& line : shim.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Taken before and after a refused call, this snapshot catches a ref that was created, moved or
// deleted. HEAD is not listed, so a switch to another branch needs a check of its own.
std::string refsOf(const TempRepo& repo) { return repo.git({"for-each-ref", "--format=%(refname) %(objectname)"}); }

// The oid is read when the helper is called, so the result is what a client would have seen at
// that moment. It goes stale once the branch moves.
GitRef localRef(const TempRepo& repo, const std::string& name, std::optional<std::string> upstreamRef = std::nullopt) {
  return GitRef{.fullName = "refs/heads/" + name,
                .name = name,
                .oid = repo.tipOf("refs/heads/" + name),
                .kind = RefKind::local,
                .upstream = "",
                .peeledOID = std::nullopt,
                .upstreamRef = std::move(upstreamRef)};
}

// The short name starts after the second slash. For refs/remotes/origin/main the search begins at
// index 5, past "refs/", finds the slash at index 12, and substr(13) gives origin/main.
GitRef remoteRef(const TempRepo& repo, const std::string& fullName) {
  return GitRef{.fullName = fullName,
                .name = fullName.substr(fullName.find('/', 5) + 1),
                .oid = repo.tipOf(fullName),
                .kind = RefKind::remote,
                .upstream = "",
                .peeledOID = std::nullopt,
                .upstreamRef = std::nullopt};
}

// main with two commits and "feature" one commit ahead of main's first.
struct BranchRepo {
  TempRepo repo;
  std::string first;
  std::string second;
  std::string feature;
  BranchRepo() {
    first = repo.commitFile("a", "1\n");
    // The branch is made before main's second commit, so the two diverge: main holds first and
    // second, feature holds first and its own commit. Each is one commit ahead of the other, which
    // is where the counts of 1 in the deletion checks come from.
    repo.branch("feature");
    second = repo.commitFile("a", "2\n");
    repo.checkout("feature");
    feature = repo.commitFile("f", "feature\n");
    repo.checkout("main");
  }
};

// ---- Creating ----

TEST(CreateBranchTest, ChecksHeadThenTheCurrentBranch) {
  // A nullopt expectedBranch states that the client saw a detached HEAD; it does not skip the
  // comparison, as onMainSeenDetached shows. In movedSeenDetached both commit and branch differ
  // and the HEAD message must win, which fixes the order of the two checks.
  struct Case {
    const char* name;
    bool detach;
    bool staleHead;
    std::optional<std::string> expectedBranch;
    std::string error;  // "" for success
  } const cases[] = {
      {"onMain", false, false, "main", ""},
      {"onMainSeenDetached", false, false, std::nullopt, "来源分支已变化，请重新创建。"},
      {"detached", true, false, std::nullopt, ""},
      {"detachedSeenOnMain", true, false, "main", "来源分支已变化，请重新创建。"},
      {"movedSeenOnMain", false, true, "main", "HEAD 已被其他操作修改，请刷新后重试。"},
      {"movedSeenDetached", false, true, std::nullopt, "HEAD 已被其他操作修改，请刷新后重试。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BranchRepo fixture;
    TempRepo& repo = fixture.repo;
    if (c.detach) repo.git({"switch", "-q", "--detach", fixture.first});
    const std::string head = repo.head();
    const std::string expectedHead = c.staleHead ? fixture.first : head;
    // On a detached HEAD, symbolic-ref -q fails and prints nothing. The output is then empty, and
    // the comparison after the call works for both states.
    const std::string headRef = repo.run({"symbolic-ref", "-q", "HEAD"}).output;
    GitService service{std::string(test::kRealGit)};
    const std::string error = vellErrorText([&] {
      service.createBranch(repo.root(),
                           {.name = "topic", .expectedHead = expectedHead, .expectedBranch = c.expectedBranch});
    });
    EXPECT_EQ(error, c.error.empty() ? "<no error>" : c.error);
    EXPECT_EQ(repo.tipOf("refs/heads/topic"), c.error.empty() ? head : "");
    // HEAD never moves to the new branch.
    EXPECT_EQ(repo.run({"symbolic-ref", "-q", "HEAD"}).output, headRef);
    EXPECT_EQ(repo.head(), head);
  }
}

TEST(CreateBranchTest, RunsTheChecksThenOneBranchCommand) {
  BranchRepo fixture;
  GitShim shim(fixture.repo.dir());
  GitService service(shim.path());
  service.createBranch(
      fixture.repo.root(),
      {.name = "topic", .from = "refs/heads/feature", .expectedHead = fixture.second, .expectedBranch = "main"});
  // The whole list is compared, so an added, dropped or reordered git run fails here. The reads of
  // HEAD, the name check and the lookup of config.lock come before the one command that writes.
  // Its "--" ends the options, so neither name nor start point can be taken for one.
  EXPECT_EQ(shim.lines(), (std::vector<std::string>{
                              "rev-parse --show-toplevel", "symbolic-ref --quiet HEAD", "rev-parse --verify HEAD",
                              "symbolic-ref --quiet HEAD", "rev-parse --verify HEAD", "check-ref-format --branch topic",
                              "rev-parse --git-path config.lock", "branch -- topic refs/heads/feature"}));
  // The new branch starts at feature's tip although HEAD is at second: from picks the start, while
  // expectedHead and expectedBranch guard what the client saw.
  EXPECT_EQ(fixture.repo.tipOf("refs/heads/topic"), fixture.feature);
}

TEST(CreateBranchTest, GitJudgesTheNameBeforeTheStartPoint) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitService service{std::string(test::kRealGit)};
  const std::string before = refsOf(repo);
  for (const std::string_view nameView : {"a..b", "-x", "x.lock", "  x"}) {
    const std::string name(nameView);
    // "main" is refused as a start point further down, so pairing it with a bad name shows which
    // of the two errors comes first.
    for (const std::optional<std::string>& from : {std::optional<std::string>(), std::optional<std::string>("main")}) {
      EXPECT_EQ(vellErrorText([&] {
                  service.createBranch(
                      repo.root(),
                      {.name = name, .from = from, .expectedHead = fixture.second, .expectedBranch = "main"});
                }),
                "fatal: '" + name + "' is not a valid branch name");
    }
  }
  // A start point is given as a full ref name such as refs/heads/feature. A short branch name and
  // a commit id are turned down here, though git itself would accept both.
  for (const std::string& from : {std::string("main"), fixture.first}) {
    EXPECT_EQ(vellErrorText([&] {
                service.createBranch(
                    repo.root(),
                    {.name = "topic", .from = from, .expectedHead = fixture.second, .expectedBranch = "main"});
              }),
              "引用名称无效，请刷新分支列表。");
  }
  EXPECT_EQ(vellErrorText([&] {
              service.createBranch(repo.root(),
                                   {.name = "feature", .expectedHead = fixture.second, .expectedBranch = "main"});
            }),
            "fatal: a branch named 'feature' already exists");
  EXPECT_EQ(refsOf(repo), before);
}

// git reads "@{-1}" as the branch checked out before, and "@{-1}/x" below it: the name must be what git
// would create, or the call would act on another branch.
TEST(BranchNameTest, SpellingsOfAnotherBranchAreRefusedEverywhere) {
  BranchRepo fixture;
  TempRepo& repo = fixture.repo;
  repo.checkout("feature");
  repo.checkout("main");  // @{-1} is feature
  // These settings give main an upstream, so "@{u}" really resolves to origin/main. The remote
  // added below belongs to them: its fetch refspec maps refs/heads/main to
  // refs/remotes/origin/main. Without an upstream git would reject "@{u}" for that reason, and the
  // spelling itself would go untested.
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.git({"config", "branch.main.remote", "origin"});
  repo.git({"config", "branch.main.merge", "refs/heads/main"});
  repo.git({"remote", "add", "origin", repo.root()});
  const std::string before = refsOf(repo);
  const std::string head = repo.head();
  GitService service{std::string(test::kRealGit)};
  for (const std::string_view nameView : {"@{-1}", "@{-1}/x", "@{u}"}) {
    const std::string name(nameView);
    SCOPED_TRACE(name);
    const std::string create = vellErrorText(
        [&] { service.createBranch(repo.root(), {.name = name, .expectedHead = head, .expectedBranch = "main"}); });
    const std::string rename = vellErrorText(
        [&] { service.renameBranch(repo.root(), {.oldName = "main", .newName = name, .expectedOID = head}); });
    const std::string worktree = vellErrorText(
        [&] { service.createWorktree(repo.root(), {.name = name, .destination = repo.dir().path("wt")}); });
    for (const std::string& error : {create, rename, worktree}) {
      EXPECT_TRUE(error == "分支名称无效：" + name + "。" ||
                  error == "fatal: '" + name + "' is not a valid branch name")
          << error;
    }
    EXPECT_EQ(refsOf(repo), before);
    EXPECT_FALSE(fs::exists(repo.dir().path("wt")));
  }
  // check-ref-format --branch expands "@{-1}" to feature and succeeds, so git's verdict alone
  // would let it pass. This pins the service's own message for that case.
  EXPECT_EQ(vellErrorText([&] {
              service.createBranch(repo.root(), {.name = "@{-1}", .expectedHead = head, .expectedBranch = "main"});
            }),
            "分支名称无效：@{-1}。");
  // "@" is shorthand for HEAD in a revision but also a legal branch name, and "a/b" has a slash;
  // the refusal must not reach these.
  for (const std::string_view nameView : {"@", "a/b"}) {
    const std::string name(nameView);
    service.createBranch(repo.root(), {.name = name, .expectedHead = head, .expectedBranch = "main"});
    EXPECT_EQ(repo.tipOf("refs/heads/" + name), head);
  }
}

TEST(CreateTrackingBranchTest, RefusesRefsThatAreNotRemoteBranchesBeforeTheGate) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  repo.tag("v1");
  repo.git({"update-ref", "refs/heads/origin/x", "HEAD"});
  GitRef tag = localRef(repo, "main");
  tag.fullName = "refs/tags/v1";
  tag.kind = RefKind::tag;
  // This ref claims to be remote and is called origin/x, but lives under refs/heads/. Its refusal
  // shows that the kind is not enough and the full name counts as well.
  GitRef remoteUnderHeads = localRef(repo, "origin/x");
  remoteUnderHeads.kind = RefKind::remote;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  for (const GitRef& ref : {tag, localRef(repo, "main"), remoteUnderHeads}) {
    EXPECT_EQ(vellErrorText([&] { service.createTrackingBranch(kUnusableRoot, "local", ref); }),
              "请选择一个远程分支。");
  }
  EXPECT_TRUE(shim.runs().empty());
}

TEST(CreateTrackingBranchTest, TracksTheRemoteBranchWhileItIsWhereTheClientSawIt) {
  TempRepo origin;
  origin.commitFile("a", "1\n");
  TempRepo repo = origin.clone("clone");
  GitService service{std::string(test::kRealGit)};
  GitRef remote = remoteRef(repo, "refs/remotes/origin/main");

  repo.git({"update-ref", "refs/remotes/origin/main", repo.commit("moved")});
  EXPECT_EQ(vellErrorText([&] { service.createTrackingBranch(repo.root(), "local", remote); }),
            "远程分支已变化，请刷新后重试。");
  EXPECT_EQ(repo.tipOf("refs/heads/local"), "");

  // The first call failed because remote still held the oid from before the update. Reading the
  // ref again picks up the new one, and the same request passes.
  remote = remoteRef(repo, "refs/remotes/origin/main");
  service.createTrackingBranch(repo.root(), "local", remote);
  EXPECT_EQ(repo.tipOf("refs/heads/local"), remote.oid);
  EXPECT_EQ(repo.git({"config", "branch.local.remote"}), "origin\n");
  // The merge key names the branch as the remote knows it, not the local tracking ref. HEAD
  // staying on main, checked next, shows that the new branch is not checked out.
  EXPECT_EQ(repo.git({"config", "branch.local.merge"}), "refs/heads/main\n");
  EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
}

// ---- Renaming ----

TEST(RenameBranchTest, RefusesEmptyOrUnchangedNamesBeforeTheGate) {
  BranchRepo fixture;
  GitShim shim(fixture.repo.dir());
  GitService service(shim.path());
  // A missing old name, a missing new name and two equal names share one message. expectedOID
  // plays no part, because the names fail first.
  const std::pair<std::string, std::string> names[] = {{"", "x"}, {"x", ""}, {"x", "x"}};
  for (const auto& pair : names) {
    EXPECT_EQ(vellErrorText([&] {
                service.renameBranch(kUnusableRoot, {.oldName = pair.first, .newName = pair.second, .expectedOID = ""});
              }),
              "请输入新的分支名称。");
  }
  EXPECT_TRUE(shim.runs().empty());
}

TEST(RenameBranchTest, RefusesAMovedTipAnInvalidNameAndAnExistingOne) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  repo.branch("other", fixture.first);
  GitService service{std::string(test::kRealGit)};
  const std::string before = refsOf(repo);
  EXPECT_EQ(vellErrorText([&] {
              service.renameBranch(repo.root(), {.oldName = "feature", .newName = "x", .expectedOID = fixture.first});
            }),
            "目标分支已变化，请刷新后重试。");
  // Three spaces are not trimmed away, which would give the message for a missing name; they reach
  // git's name check as they are.
  EXPECT_EQ(vellErrorText([&] {
              service.renameBranch(repo.root(),
                                   {.oldName = "feature", .newName = "   ", .expectedOID = fixture.feature});
            }),
            "fatal: '   ' is not a valid branch name");
  EXPECT_EQ(vellErrorText([&] {
              service.renameBranch(repo.root(),
                                   {.oldName = "feature", .newName = "other", .expectedOID = fixture.feature});
            }),
            "fatal: a branch named 'other' already exists");
  EXPECT_EQ(vellErrorText([&] {
              service.renameBranch(repo.root(), {.oldName = "gone", .newName = "x", .expectedOID = fixture.feature});
            }),
            "fatal: Needed a single revision");
  EXPECT_EQ(vellErrorText([&] {
              service.renameBranch(repo.root(), {.oldName = "a\nb", .newName = "x", .expectedOID = fixture.feature});
            }),
            "引用名称无效，请刷新分支列表。");
  EXPECT_EQ(refsOf(repo), before);
}

TEST(RenameBranchTest, TheCurrentBranchTakesHeadAndItsSettingsAlong) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  // git attaches no meaning to this key, so finding it under branch.trunk afterwards shows that
  // the whole section was renamed, not just the tracking keys.
  repo.git({"config", "branch.main.vellFetchOnly", "true"});
  GitShim shim(repo.dir());
  GitService service(shim.path());
  service.renameBranch(repo.root(), {.oldName = "main", .newName = "trunk", .expectedOID = fixture.second});
  // The tip is looked up before the new name is judged. "-m", unlike "-M", does not overwrite an
  // existing branch, so git's own guard stays in force.
  EXPECT_EQ(shim.lines(), (std::vector<std::string>{"rev-parse --show-toplevel", "rev-parse --verify refs/heads/main",
                                                    "check-ref-format --branch trunk",
                                                    "rev-parse --git-path config.lock", "branch -m -- main trunk"}));
  EXPECT_EQ(repo.git({"symbolic-ref", "HEAD"}), "refs/heads/trunk\n");
  EXPECT_EQ(repo.tipOf("refs/heads/trunk"), fixture.second);
  EXPECT_EQ(repo.tipOf("refs/heads/main"), "");
  EXPECT_EQ(repo.git({"config", "branch.trunk.vellFetchOnly"}), "true\n");
}

// ---- Inspecting ----

TEST(InspectBranchDeletionTest, ComparesWithHeadAndTheFirstOtherDefaultBranch) {
  struct Case {
    const char* name;
    std::string head;  // a branch to switch to, "detached" or "unborn"
    bool withMaster;
    std::string inspected;
    BranchDeletionCheck expected;
  };
  // The upstream fields stay nullopt because these cases set no upstream. ref is left blank and
  // filled in the loop, since its oid exists only once the fixture has made its commits.
  const auto check = [](std::optional<std::string> current, std::optional<std::string> defaultBranch, bool merged,
                        std::int64_t count, std::optional<bool> mergedIntoDefault,
                        std::optional<std::int64_t> defaultCount) {
    return BranchDeletionCheck{.ref = GitRef{.fullName = "",
                                             .name = "",
                                             .oid = "",
                                             .kind = RefKind::local,
                                             .upstream = "",
                                             .peeledOID = std::nullopt,
                                             .upstreamRef = std::nullopt},
                               .currentBranch = std::move(current),
                               .defaultBranch = std::move(defaultBranch),
                               .mergedIntoHead = merged,
                               .unmergedFromHeadCount = count,
                               .mergedIntoDefault = mergedIntoDefault,
                               .unmergedFromDefaultCount = defaultCount,
                               .upstreamName = std::nullopt,
                               .mergedIntoUpstream = std::nullopt,
                               .unmergedFromUpstreamCount = std::nullopt};
  };
  // The default is main, or master when main is checked out or inspected, and nullopt when neither
  // is left. In "detached" both exist and main wins. In "onFeatureMainInspected" master is used:
  // it sits on second, so main is merged into it with a count of 0, while feature lacks one commit
  // of main. "unborn" counts 2 against HEAD, which is feature's full history of first and its own
  // commit.
  const Case cases[] = {
      {"onMainNoMaster", "main", false, "feature", check("main", std::nullopt, false, 1, std::nullopt, std::nullopt)},
      {"onMainWithMaster", "main", true, "feature", check("main", "master", false, 1, false, 1)},
      {"onMainItself", "main", true, "main", check("main", "master", true, 0, true, 0)},
      {"onFeature", "feature", false, "feature", check("feature", "main", true, 0, false, 1)},
      {"onFeatureMainInspected", "feature", true, "main", check("feature", "master", false, 1, true, 0)},
      {"detached", "detached", true, "feature", check(std::nullopt, "main", false, 1, false, 1)},
      {"detachedMainInspected", "detached", false, "main",
       check(std::nullopt, std::nullopt, false, 1, std::nullopt, std::nullopt)},
      {"unborn", "unborn", false, "feature", check("new", "main", false, 2, false, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BranchRepo fixture;
    TempRepo& repo = fixture.repo;
    if (c.withMaster) repo.branch("master", fixture.second);
    if (c.head == "detached") {
      repo.git({"switch", "-q", "--detach", fixture.first});
    } else if (c.head == "unborn") {
      // An orphan switch leaves HEAD naming "new", a branch with no commit yet, so there is a
      // current branch but no commit to compare with.
      repo.git({"switch", "-q", "--orphan", "new"});
    } else {
      repo.checkout(c.head);
    }
    GitService service{std::string(test::kRealGit)};
    BranchDeletionCheck expected = c.expected;
    expected.ref = localRef(repo, c.inspected);
    const BranchDeletionCheck result = service.inspectBranchDeletion(repo.root(), expected.ref);
    EXPECT_EQ(result, expected);
    // Without an upstream, HEAD decides. In "onFeatureMainInspected" main is merged into master
    // but not into feature, and the safe deletion is still not allowed.
    EXPECT_EQ(result.safeDeleteAllowed(), expected.mergedIntoHead);
  }
}

TEST(InspectBranchDeletionTest, TheUpstreamDecidesWhileItExists) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  // The tracking ref is put on feature's tip: the upstream lacks nothing, yet main lacks one
  // commit. As the two answers differ, the test can tell which one safeDeleteAllowed() follows.
  repo.git({"update-ref", "refs/remotes/origin/feature", fixture.feature});
  GitService service{std::string(test::kRealGit)};

  auto check = service.inspectBranchDeletion(repo.root(), localRef(repo, "feature", "refs/remotes/origin/feature"));
  EXPECT_EQ(check.upstreamName, "origin/feature");
  EXPECT_EQ(check.mergedIntoUpstream, true);
  EXPECT_EQ(check.unmergedFromUpstreamCount, 0);
  EXPECT_FALSE(check.mergedIntoHead);
  EXPECT_TRUE(check.safeDeleteAllowed());

  check = service.inspectBranchDeletion(repo.root(), localRef(repo, "feature", "refs/heads/main"));
  EXPECT_EQ(check.upstreamName, "refs/heads/main");
  EXPECT_EQ(check.mergedIntoUpstream, false);
  EXPECT_EQ(check.unmergedFromUpstreamCount, 1);

  // The GitRef still names this upstream, but the ref is gone. That counts as having none: the
  // fields are nullopt, not false or 0, and the decision falls back to HEAD, where feature is
  // unmerged.
  repo.git({"update-ref", "-d", "refs/remotes/origin/feature"});
  check = service.inspectBranchDeletion(repo.root(), localRef(repo, "feature", "refs/remotes/origin/feature"));
  EXPECT_EQ(check.upstreamName, std::nullopt);
  EXPECT_EQ(check.mergedIntoUpstream, std::nullopt);
  EXPECT_EQ(check.unmergedFromUpstreamCount, std::nullopt);
  EXPECT_FALSE(check.safeDeleteAllowed());
}

TEST(InspectBranchDeletionTest, RunsNoUpstreamCommandWithoutOneAndCountsAFailedCountAsZero) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitShim shim(repo.dir());
  shim.cue({.pattern = "rev-list --count", .action = GitShim::Action::exitWith, .status = 128});
  GitService service(shim.path());
  const auto check = service.inspectBranchDeletion(repo.root(), localRef(repo, "feature", ""));
  // No line concerns an upstream, and main is not looked up as a default because it is checked
  // out. master does not exist, so no comparison with a default branch follows.
  EXPECT_EQ(shim.lines(),
            (std::vector<std::string>{"rev-parse --show-toplevel", "symbolic-ref --quiet HEAD",
                                      "rev-parse --verify HEAD", "merge-base --is-ancestor refs/heads/feature HEAD",
                                      "rev-list --count HEAD..refs/heads/feature --",
                                      "rev-parse --verify --quiet refs/heads/master"}));
  EXPECT_FALSE(check.mergedIntoHead);
  // A failed count leaves 0, the same number a merged branch has. mergedIntoHead tells the two
  // apart; the count alone does not prove that the branch is merged.
  EXPECT_EQ(check.unmergedFromHeadCount, 0);
}

TEST(InspectBranchDeletionTest, RefusesOtherKindsAndOptionLikeNamesBeforeTheGate) {
  TempRepo repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  GitRef remote = localRef(repo, "x");
  remote.fullName = "refs/remotes/origin/x";
  remote.kind = RefKind::remote;
  GitRef tag = remote;
  tag.kind = RefKind::tag;
  for (const GitRef& ref : {remote, tag}) {
    EXPECT_EQ(vellErrorText([&] { (void)service.inspectBranchDeletion(kUnusableRoot, ref); }),
              "仅支持检查本地分支的删除状态。");
  }
  // git reads an argument with a leading dash as an option, and this one names an output file. The
  // empty run list and the missing file show that it was refused before it became an argument.
  const std::string output = repo.dir().path("x");
  EXPECT_EQ(vellErrorText(
                [&] { (void)service.inspectBranchDeletion(kUnusableRoot, localRef(repo, "x", "--output=" + output)); }),
            "引用名称无效，请刷新分支列表。");
  EXPECT_TRUE(shim.runs().empty());
  EXPECT_FALSE(fs::exists(output));
}

// ---- Deleting ----

TEST(DeleteBranchTest, RefusesAMovedTipTheCurrentBranchAndOneCheckedOutElsewhere) {
  // force lifts git's merge check, not the service's own checks, so each refusal here has to come
  // out the same with and without it.
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force);
    BranchRepo fixture;
    const TempRepo& repo = fixture.repo;
    GitShim shim(repo.dir());
    GitService service(shim.path());
    EXPECT_EQ(vellErrorText([&] {
                service.deleteBranch(repo.root(), {.name = "feature", .force = force, .expectedOID = fixture.first});
              }),
              "目标分支已变化，请刷新后重试。");
    EXPECT_EQ(vellErrorText([&] {
                service.deleteBranch(repo.root(), {.name = "main", .force = force, .expectedOID = fixture.second});
              }),
              "当前检出的分支不可删除。");
    EXPECT_FALSE(anyRunMentions(shim, "worktree list"));

    fs::create_directories(repo.dir().path("a/b"));
    // feature is now checked out in a second worktree. The path is nested to show that the message
    // names its last component, feature-wt, and not the whole path.
    repo.git({"worktree", "add", "-q", repo.dir().path("a/b/feature-wt"), "feature"});
    EXPECT_EQ(vellErrorText([&] {
                service.deleteBranch(repo.root(), {.name = "feature", .force = force, .expectedOID = fixture.feature});
              }),
              "分支 feature 已在工作树 feature-wt 检出，无法删除。");
    EXPECT_EQ(repo.tipOf("refs/heads/feature"), fixture.feature);
    EXPECT_FALSE(anyRunMentions(shim, "branch -d"));
    EXPECT_FALSE(anyRunMentions(shim, "branch -D"));
  }
}

TEST(DeleteBranchTest, AnUnmergedBranchNeedsTheForcedDeletion) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  GitService service{std::string(test::kRealGit)};
  try {
    service.deleteBranch(repo.root(), {.name = "feature", .force = false, .expectedOID = fixture.feature});
    ADD_FAILURE() << "deleted an unmerged branch";
  } catch (const VellError& error) {
    // ASSERT leaves the test at once, since the lines below dereference the pointer.
    // branchNotMerged() marks this kind of error and carries the name and git's own text, while
    // description() holds Vell's message.
    ASSERT_NE(error.branchNotMerged(), nullptr) << error.what();
    EXPECT_EQ(error.branchNotMerged()->name, "feature");
    EXPECT_EQ(error.branchNotMerged()->detail,
              "error: The branch 'feature' is not fully merged.\n"
              "If you are sure you want to delete it, run 'git branch -D feature'.");
    EXPECT_EQ(error.description(),
              "分支 feature 尚有未合并的提交，普通删除已被 Git 安全拦截（若曾通过 Squash / Rebase "
              "合并或当前检出非目标主分支，也会触发拦截）。");
  }
  EXPECT_EQ(repo.tipOf("refs/heads/feature"), fixture.feature);
  service.deleteBranch(repo.root(), {.name = "feature", .force = true, .expectedOID = fixture.feature});
  EXPECT_EQ(repo.tipOf("refs/heads/feature"), "");

  repo.branch("merged", fixture.first);
  service.deleteBranch(repo.root(), {.name = "merged", .force = false, .expectedOID = fixture.first});
  EXPECT_EQ(repo.tipOf("refs/heads/merged"), "");
}

TEST(DeleteBranchTest, ReadsGitsRefusalText) {
  // The refusal is recognised by its wording, in either letter case and on either output stream,
  // and surrounding white space is cut off. Other text becomes the description, and with no output
  // at all the service gives a message that names the branch.
  struct Case {
    std::string output;  // on standard error, or standard output when `onOutput`
    bool onOutput;
    bool notMerged;
    std::string text;
  } const cases[] = {
      {"error: branch NOT YET MERGED\n", false, true, "error: branch NOT YET MERGED"},
      {"  x is not merged  \n", true, true, "x is not merged"},
      {"error: other\n", false, false, "error: other"},
      {"", false, false, "删除分支 x 失败。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BranchRepo fixture;
    const TempRepo& repo = fixture.repo;
    // This branch sits on first and is merged into main, so git would delete it; the refusal comes
    // from the cue alone. The checks before "branch -d" do not match the pattern and still need a
    // real branch.
    repo.branch("x", fixture.first);
    GitShim shim(repo.dir());
    shim.cue({.pattern = "branch -d",
              .action = GitShim::Action::exitWith,
              .status = 1,
              .output = c.onOutput ? c.output : "",
              .error = c.onOutput ? "" : c.output});
    GitService service(shim.path());
    try {
      service.deleteBranch(repo.root(), {.name = "x", .force = false, .expectedOID = fixture.first});
      ADD_FAILURE() << "no error";
    } catch (const VellError& error) {
      EXPECT_EQ(error.branchNotMerged() != nullptr, c.notMerged);
      EXPECT_EQ(error.branchNotMerged() ? error.branchNotMerged()->detail : error.description(), c.text);
    }
  }
}

TEST(DeleteBranchTest, ANameWithALineFeedNeverReachesGit) {
  BranchRepo fixture;
  fs::create_directories(fixture.repo.path("sub"));
  GitShim shim(fixture.repo.dir());
  GitService service(shim.path());
  // The sub directory lies inside the worktree but is not its top level, so the call is refused
  // for its directory although the name is bad as well. The second call uses the right root and
  // gets as far as the name.
  EXPECT_EQ(vellErrorText([&] { service.deleteBranch(fixture.repo.path("sub"), {.name = "a\nb", .expectedOID = ""}); }),
            "工作树目录已经变化，请重新打开仓库。");
  EXPECT_EQ(vellErrorText([&] { service.deleteBranch(fixture.repo.root(), {.name = "a\nb", .expectedOID = ""}); }),
            "引用名称无效，请刷新分支列表。");
  EXPECT_FALSE(anyRunMentions(shim, "a\nb"));
}

// ---- Another program's configuration lock ----

// git changes the ref first and the branch's configuration section after it; with config.lock held
// it would leave a branch without its tracking keys, a renamed branch without its section, a
// deleted branch's section behind or a branch without its worktree. So nothing starts.
TEST(BranchConfigLockTest, EveryChangeRefusesWhileAnotherProgramHoldsTheLock) {
  // The branch is passed along because createBranch compares it: a call from the linked worktree
  // must claim side, or it would be refused for a changed branch and not for the lock.
  struct Case {
    const char* name;
    // `root` is the worktree the call is made in, on `branch`.
    std::function<void(GitService&, const BranchRepo&, const std::string& root, const std::string& branch)> call;
  } const cases[] = {
      {"createBranch",
       [](GitService& s, const BranchRepo& f, const std::string& root, const std::string& branch) {
         s.createBranch(root, {.name = "topic", .expectedHead = f.second, .expectedBranch = branch});
       }},
      {"createTrackingBranch",
       [](GitService& s, const BranchRepo& f, const std::string& root, const std::string&) {
         s.createTrackingBranch(root, "local", remoteRef(f.repo, "refs/remotes/origin/main"));
       }},
      {"renameBranch",
       [](GitService& s, const BranchRepo& f, const std::string& root, const std::string&) {
         s.renameBranch(root, {.oldName = "feature", .newName = "renamed", .expectedOID = f.feature});
       }},
      {"deleteBranch",
       [](GitService& s, const BranchRepo& f, const std::string& root, const std::string&) {
         s.deleteBranch(root, {.name = "feature", .force = true, .expectedOID = f.feature});
       }},
      {"createWorktree",
       [](GitService& s, const BranchRepo& f, const std::string& root, const std::string&) {
         s.createWorktree(root, {.name = "topic", .destination = f.repo.dir().path("wt")});
       }},
  };
  for (const Case& c : cases) {
    // Linked worktrees share the main repository's config, so the lock that counts is
    // .git/config.lock there too, not a file in the worktree's own git directory.
    for (const bool fromLinkedWorktree : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromLinkedWorktree ? " from a linked worktree" : ""));
      BranchRepo fixture;
      const TempRepo& repo = fixture.repo;
      // The remote and its tracking ref make createTrackingBranch a valid request, and
      // branch.feature.remote gives feature a section that a rename or deletion would have to
      // change.
      repo.git({"remote", "add", "origin", repo.root()});
      repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
      repo.git({"config", "branch.feature.remote", "origin"});
      const std::string branch = fromLinkedWorktree ? "side" : "main";
      const std::string root = fromLinkedWorktree ? repo.addWorktree("linked", branch).root() : repo.root();
      // The lock comes after the setup, because git config and git remote add take config.lock
      // themselves and would fail. Refs and config are read last, so that the snapshots include
      // side.
      repo.write(".git/config.lock", "held by another program\n");
      const std::string refs = refsOf(repo);
      const std::string config = repo.read(".git/config");
      GitService service{std::string(test::kRealGit)};
      EXPECT_EQ(vellErrorText([&] { c.call(service, fixture, root, branch); }),
                "Git config.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
      EXPECT_EQ(repo.read(".git/config.lock"), "held by another program\n");
      EXPECT_EQ(refsOf(repo), refs);
      EXPECT_EQ(repo.read(".git/config"), config);
      EXPECT_FALSE(fs::exists(repo.dir().path("wt")));
    }
  }
}

TEST(BranchConfigLockTest, ALinkHoldsTheLockWhateverItLeadsTo) {
  BranchRepo fixture;
  const TempRepo& repo = fixture.repo;
  // git's exclusive creation of the lock fails on a link, even one that leads nowhere.
  fs::create_symlink("missing-target", repo.path(".git/config.lock"));
  GitService service{std::string(test::kRealGit)};
  // An existence test that follows links would report this one as absent, since its target is
  // missing, and the rename would start. The link has to count as an entry in its own right, and
  // afterwards it must still lead to the same place.
  EXPECT_EQ(vellErrorText([&] {
              service.renameBranch(repo.root(),
                                   {.oldName = "feature", .newName = "renamed", .expectedOID = fixture.feature});
            }),
            "Git config.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。");
  EXPECT_EQ(fs::read_symlink(repo.path(".git/config.lock")), "missing-target");
  EXPECT_EQ(repo.tipOf("refs/heads/feature"), fixture.feature);
}

}  // namespace
}  // namespace vell
