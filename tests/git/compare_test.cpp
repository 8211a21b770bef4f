/*
 * Checks compareBranches, which finds the common base and the fork points of several refs, counts
 * how far each is ahead and returns one merged list of commits. Histories of an exact shape come
 * from makeForest, whose ids are addressed by commit index, and localRef turns the branch names
 * into the refs to compare. A small comparison lists the diverging commits in full; a large one is
 * focused, with a window of commits per ref and the remainder reported as elided. Limits that do
 * not show in the result are read from the commands recorded by GitShim.
 */
#include <gtest/gtest.h>

#include "core/git/git_service.hpp"
#include "tests/git/history_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::GitShim;
using test::ImportedCommit;
using test::TempRepo;
using test::vellErrorText;

// Ten fields with NUL between them. The log runs also use -z, which puts a NUL between commits
// too, so a commit's end can be told only by counting fields.
constexpr const char* kFormat = "--format=format:%H%x00%P%x00%an%x00%ae%x00%aI%x00%cn%x00%ce%x00%cI%x00%s%x00%b";

// A main line of `baseLength` commits, then for each length a branch refs/heads/b<k> of that many
// commits on top of main's tip. Returns the ids; `tips[k]` is the index of branch k's tip.
struct Forest {
  // Ids in the order of import: the main line first, then the branches one after another. For
  // lengths 2 and 1 on a base of two commits, the indices are 0 and 1 for main, 2 and 3 for b0, 4
  // for b1, and tips holds 3 and 4.
  std::vector<std::string> ids;
  std::vector<int> tips;
  // Index of main's tip, on which the branches start; it is baseLength - 1 once makeForest has
  // run.
  int base = -1;
};

Forest makeForest(const TempRepo& repo, int baseLength, const std::vector<int>& lengths) {
  std::vector<ImportedCommit> commits;
  // The minutes grow with the index here and in the branches below, so a higher index means a
  // newer commit. The expected list orders depend on this.
  for (int i = 0; i < baseLength; ++i) {
    commits.push_back({.ref = "refs/heads/main",
                       .parents = i == 0 ? std::vector<int>{} : std::vector<int>{i - 1},
                       .minutes = i,
                       .message = "main " + std::to_string(i)});
  }
  Forest forest;
  forest.base = baseLength - 1;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    // Starting again from the base for each branch makes them siblings; carrying the parent over
    // would stack them into one line.
    int parent = forest.base;
    for (int i = 0; i < lengths[k]; ++i) {
      // Taken before the push, the size is the index the new commit is about to get, which the
      // next commit then uses as its parent.
      const int index = static_cast<int>(commits.size());
      commits.push_back({.ref = "refs/heads/b" + std::to_string(k),
                         .parents = {parent},
                         .minutes = index,
                         .message = "b" + std::to_string(k) + " " + std::to_string(i)});
      parent = index;
    }
    forest.tips.push_back(parent);
  }
  forest.ids = test::importCommits(repo, commits);
  // Brings the index and the working tree in line with main's tip after the import.
  repo.git({"reset", "-q", "--hard", "main"});
  return forest;
}

// The ref must already exist, since its id is read from the repository. Cutting to 40 characters
// drops the newline git prints. A branch points straight at a commit, so there is no peeled id.
GitRef localRef(const TempRepo& repo, const std::string& name) {
  return GitRef{.fullName = "refs/heads/" + name,
                .name = name,
                .oid = repo.git({"rev-parse", "refs/heads/" + name}).substr(0, 40),
                .kind = RefKind::local,
                .upstream = "",
                .peeledOID = std::nullopt,
                .upstreamRef = std::nullopt};
}

TEST(CompareTest, TwoBranchesWholeSet) {
  TempRepo repo;
  const auto forest = makeForest(repo, 2, {2, 1});  // 0 - 1; b0: 2 - 3; b1: 4
  const auto& id = forest.ids;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto result = service.compareBranches(repo.root(), {localRef(repo, "b0"), localRef(repo, "b1")}, {});

  EXPECT_EQ(result.commonBaseOID, id[1]);
  EXPECT_EQ(result.forkPointOIDs, (std::set<std::string>{id[1]}));
  EXPECT_FALSE(result.isFocused);
  // Two commits on b0 and one on b1; the shared base is not counted.
  EXPECT_EQ(result.totalDivergingCount, 3);
  // The diverging commits come first, followed by the base and its parent as context.
  EXPECT_EQ(test::oidsOf(result.commits), (std::vector<std::string>{id[4], id[3], id[2], id[1], id[0]}));
  ASSERT_EQ(result.branches.size(), 2u);
  EXPECT_EQ(result.branches[0],
            (MultiBranchComparison::BranchSummary{
                .ref = localRef(repo, "b0"), .aheadCount = 2, .elidedCount = 0, .lastShownOID = {}}));
  EXPECT_EQ(result.branches[1].aheadCount, 1);

  const std::string base = id[1];
  // The total comes from one count over both refs and not from adding up the two ahead counts, so
  // a commit reachable from both would count once. The limit of 3 belongs to the context starting
  // at the base, which has just two commits here.
  EXPECT_EQ(shim.lines(),
            (std::vector<std::string>{
                "rev-parse --show-toplevel",
                "merge-base --octopus refs/heads/b0 refs/heads/b1",
                "merge-base refs/heads/b0 refs/heads/b1",
                "rev-list --count " + base + "..refs/heads/b0 --",
                "rev-list --count " + base + "..refs/heads/b1 --",
                "rev-list --count refs/heads/b0 refs/heads/b1 ^" + base + " --",
                std::string("log --topo-order -n 130 -z ") + kFormat + " refs/heads/b0 refs/heads/b1 ^" + base + " --",
                std::string("log --topo-order -n 3 -z ") + kFormat + " " + base + " --",
            }));
}

TEST(CompareTest, SeveralBranchesWithAnAncestorAndADuplicate) {
  TempRepo repo;
  const auto forest = makeForest(repo, 3, {2, 1});  // 0-1-2; b0: 3-4; b1: 5
  const auto& id = forest.ids;
  repo.branch("under", id[3]);  // an ancestor of b0
  GitService service{std::string(test::kRealGit)};
  // The ref b0 is given twice, and the repeat must not produce a fourth branch summary.
  const auto result = service.compareBranches(
      repo.root(), {localRef(repo, "b0"), localRef(repo, "b1"), localRef(repo, "under"), localRef(repo, "b0")}, {});
  EXPECT_EQ(result.commonBaseOID, id[2]);
  // b1 leaves the others at commit 2, while b0 and under share history up to commit 3, so the
  // pairs yield two different fork points.
  EXPECT_EQ(result.forkPointOIDs, (std::set<std::string>{id[2], id[3]}));
  ASSERT_EQ(result.branches.size(), 3u);
  EXPECT_EQ(result.branches[2].ref.fullName, "refs/heads/under");
  EXPECT_EQ(result.branches[2].aheadCount, 1);
  // The ahead counts are 2, 1 and 1, a sum of 4, but commit 3 belongs to both b0 and under and is
  // counted once.
  EXPECT_EQ(result.totalDivergingCount, 3);
  // 5 is newest among the tips; 3 waits for its child 4; base 2 and its parents follow.
  EXPECT_EQ(test::oidsOf(result.commits), (std::vector<std::string>{id[5], id[4], id[3], id[2], id[1], id[0]}));
}

TEST(CompareTest, DivergingTotalDecidesTheMode) {
  struct Case {
    std::vector<int> lengths;
    bool expandAll;
    bool focused;
    std::string limitArgument;  // of the first log run
  };
  // A total of 120 is still listed in full, 121 switches to windows of 20, and expandAll keeps the
  // same 121 in full under a limit of 1000.
  const Case cases[] = {
      {{60, 60}, false, false, "-n 130"},
      {{60, 61}, false, true, "-n 20"},
      {{60, 61}, true, false, "-n 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lengths[1]) + (c.expandAll ? " expanded" : ""));
    TempRepo repo;
    const auto forest = makeForest(repo, 2, c.lengths);
    GitShim shim(repo.dir());
    GitService service(shim.path());
    const auto result =
        service.compareBranches(repo.root(), {localRef(repo, "b0"), localRef(repo, "b1")}, {.expandAll = c.expandAll});
    EXPECT_EQ(result.isFocused, c.focused);
    EXPECT_EQ(result.totalDivergingCount, c.lengths[0] + c.lengths[1]);
    std::string firstLog;
    for (const auto& line : shim.lines()) {
      if (line.starts_with("log")) {
        firstLog = line;
        break;
      }
    }
    // The -z after the limit ends the number, so a limit of 20 cannot be mistaken for 200.
    EXPECT_TRUE(firstLog.starts_with("log --topo-order " + c.limitArgument + " -z ")) << firstLog;
    const auto& summary = result.branches[0];
    EXPECT_EQ(summary.aheadCount, 60);
    if (c.focused) {
      // 60 ahead less the 20 shown leaves 40. The commits of b0 have indices 2 to 61, so the last
      // one shown is 61 - 19 = 42, whose message is "b0 40".
      EXPECT_EQ(summary.elidedCount, 40);
      // The 20th commit read for b0, newest first: b0's commit number 40 of 60.
      EXPECT_EQ(summary.lastShownOID, forest.ids[static_cast<std::size_t>(forest.tips[0] - 19)]);
      EXPECT_EQ(result.commits.size(), 20u + 20u + 2u);  // two windows, the base and its parent
    } else {
      EXPECT_EQ(summary.elidedCount, 0);
      EXPECT_EQ(summary.lastShownOID, std::nullopt);
      EXPECT_EQ(result.commits.size(), static_cast<std::size_t>(62 + c.lengths[1]));  // all diverging, base, root
    }
  }
}

TEST(CompareTest, UnrelatedHistoriesCountUpToFiveHundred) {
  TempRepo repo;
  const auto forest = makeForest(repo, 2, {});
  std::vector<ImportedCommit> orphan;
  for (int i = 0; i < 600; ++i) {
    orphan.push_back({.ref = "refs/heads/orphan",
                      .parents = i == 0 ? std::vector<int>{} : std::vector<int>{i - 1},
                      .minutes = 1000 + i,
                      .message = "orphan " + std::to_string(i)});
  }
  // Parent indices refer to this list alone, and its first commit has no parent, so the orphan
  // line shares no history with main.
  const auto orphanIds = test::importCommits(repo, orphan);
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto result =
      service.compareBranches(repo.root(), {localRef(repo, "main"), localRef(repo, "orphan")}, {.expandAll = true});
  EXPECT_EQ(result.commonBaseOID, std::nullopt);
  EXPECT_TRUE(result.forkPointOIDs.empty());
  // Without a common base the result is focused here even though expandAll was asked for.
  EXPECT_TRUE(result.isFocused);
  // The 600 orphan commits count as 500, the limit of the count, and main adds its 2.
  EXPECT_EQ(result.totalDivergingCount, 502);
  EXPECT_EQ(result.branches[0].aheadCount, 2);
  EXPECT_EQ(result.branches[0].elidedCount, 0);
  EXPECT_EQ(result.branches[0].lastShownOID, std::nullopt);
  EXPECT_EQ(result.branches[1].aheadCount, 500);
  // Elided commits are taken from the limited count, so it is 500 - 20 = 480 and not 580.
  EXPECT_EQ(result.branches[1].elidedCount, 480);
  // The newest orphan commit has index 599, which makes index 580 the twentieth.
  EXPECT_EQ(result.branches[1].lastShownOID, orphanIds[600 - 20]);
  // Twenty orphan commits and the two of main.
  EXPECT_EQ(result.commits.size(), 22u);
  const auto lines = shim.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "rev-list --count --max-count=500 refs/heads/orphan --"),
            lines.end());
  for (const auto& line : lines) EXPECT_FALSE(line.find(" -n 2 ") != std::string::npos) << line;  // no base context
  (void)forest;
}

TEST(CompareTest, BranchAtTheBaseAndAnnotatedTag) {
  TempRepo repo;
  const auto forest = makeForest(repo, 2, {130});
  const auto& id = forest.ids;
  repo.annotatedTag("v1", "release", "refs/heads/b0~5");
  // The id of an annotated tag is that of the tag object, so the commit it points to has to be
  // given separately as the peeled id.
  GitRef tag{.fullName = "refs/tags/v1",
             .name = "v1",
             .oid = repo.git({"rev-parse", "refs/tags/v1"}).substr(0, 40),
             .kind = RefKind::tag,
             .upstream = "",
             .peeledOID = id[static_cast<std::size_t>(forest.tips[0] - 5)],
             .upstreamRef = std::nullopt};
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto result = service.compareBranches(repo.root(), {localRef(repo, "main"), localRef(repo, "b0"), tag}, {});
  // main is an ancestor of the other two refs, so its own tip is the common base and it is ahead
  // by nothing.
  EXPECT_EQ(result.commonBaseOID, id[1]);
  EXPECT_TRUE(result.isFocused);
  EXPECT_EQ(result.branches[0],
            (MultiBranchComparison::BranchSummary{
                .ref = localRef(repo, "main"), .aheadCount = 0, .elidedCount = 0, .lastShownOID = {}}));
  // The tag sits five commits below the tip of b0, so 130 - 5 = 125.
  EXPECT_EQ(result.branches[2].aheadCount, 125);
  // main's empty window reads its tip once; the tag's tip (the peeled commit) is among b0's window.
  std::size_t tipReads = 0;
  for (const auto& line : shim.lines()) {
    if (line.starts_with("log -n 1 ")) ++tipReads;
  }
  EXPECT_EQ(tipReads, 1u);
  // The base is last but its parent: nothing else is ready with it.
  ASSERT_GE(result.commits.size(), 2u);
  EXPECT_EQ(result.commits[result.commits.size() - 2].oid, id[1]);
  EXPECT_EQ(result.commits.back().oid, id[0]);
}

TEST(CompareTest, ElevenRefsUseSmallWindowsAndTenForPairs) {
  TempRepo repo;
  // Eleven branches of 12 commits make 132 diverging commits, enough for the focused mode.
  const auto forest = makeForest(repo, 1, std::vector<int>(11, 12));
  std::vector<GitRef> refs;
  for (int k = 0; k < 11; ++k) refs.push_back(localRef(repo, "b" + std::to_string(k)));
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto result = service.compareBranches(repo.root(), refs, {});
  EXPECT_TRUE(result.isFocused);
  EXPECT_EQ(result.branches.size(), 11u);
  EXPECT_EQ(result.branches[10].aheadCount, 12);
  // Windows shrink to 6 commits with this many refs, which leaves 12 - 6 = 6 elided.
  EXPECT_EQ(result.branches[10].elidedCount, 6);
  int pairs = 0;
  for (const auto& line : shim.lines()) {
    // The refs/ in the prefix leaves out the octopus run, which looks for the base of the refs
    // together.
    if (line.starts_with("merge-base refs/")) {
      ++pairs;
      EXPECT_EQ(line.find("refs/heads/b10"), std::string::npos) << line;
    }
    // Picks out the window reads: they name a range with two dots, whereas the full listing
    // excludes the base with a caret.
    if (line.starts_with("log --topo-order -n ") && line.find(" ^") == std::string::npos &&
        line.find("..") != std::string::npos) {
      EXPECT_TRUE(line.starts_with("log --topo-order -n 6 ")) << line;
    }
  }
  // Ten refs give 10 * 9 / 2 = 45 pairs; with the eleventh there would be 55. b10 is the one left
  // out of the pairs.
  EXPECT_EQ(pairs, 45);
  (void)forest;
}

TEST(CompareTest, InputChecksComeBeforeTheGate) {
  TempRepo repo;
  makeForest(repo, 1, {1});
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const GitRef valid = localRef(repo, "b0");
  GitRef invalid = valid;
  invalid.fullName = "b0";
  GitRef lineFeed = valid;
  // The name begins as a full ref name should, so it is the line feed that must get it refused.
  lineFeed.fullName = "refs/heads/a\nb";
  const std::string kNeedTwo = "请至少选择两个分支进行分叉对比。";
  EXPECT_EQ(vellErrorText([&] {
              service.compareBranches(repo.root(), {invalid, valid}, {});
            }),
            "引用名称无效，请刷新分支列表。");
  EXPECT_EQ(vellErrorText([&] {
              service.compareBranches(repo.root(), {valid, lineFeed}, {});
            }),
            "引用名称无效，请刷新分支列表。");
  // One invalid ref breaks two rules at once; the name error comes out, so names are checked
  // before the refs are counted.
  EXPECT_EQ(vellErrorText([&] { service.compareBranches(repo.root(), {invalid}, {}); }),
            "引用名称无效，请刷新分支列表。");
  EXPECT_EQ(vellErrorText([&] { service.compareBranches(repo.root(), {}, {}); }), kNeedTwo);
  EXPECT_EQ(vellErrorText([&] { service.compareBranches(repo.root(), {valid}, {}); }), kNeedTwo);
  // Repeated refs are merged before counting, so the same branch given twice is just one.
  EXPECT_EQ(vellErrorText([&] { service.compareBranches(repo.root(), {valid, valid}, {}); }), kNeedTwo);
  EXPECT_TRUE(shim.runs().empty());

  repo.write("dir/x", "1");
  EXPECT_EQ(vellErrorText([&] {
              // A directory inside the repository is not its root. Git has to be asked to find
              // that out, so this check comes after the ones on the input.
              service.compareBranches(repo.path("dir"), {valid, localRef(repo, "main")}, {});
            }),
            "工作树目录已经变化，请重新打开仓库。");
  std::stop_source stop;
  // The stop is requested before the call starts, and the call must then end with the cancellation
  // error even though its input is valid.
  stop.request_stop();
  EXPECT_THROW(service.compareBranches(repo.root(), {valid, localRef(repo, "main")}, {}, stop.get_token()),
               CancellationError);
}

}  // namespace
}  // namespace vell
