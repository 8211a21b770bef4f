/*
 * Checks the first-parent walk of GitService::firstParentMatches: starting at a tip, it examines
 * at most a given number of commits and returns the wanted ids among them in chain order, newest
 * first. The fixture imports a small history with one merge, while the last test imports its own
 * long chain. Where GitShim stands between the service and git, the tests check both the result
 * and the git runs it took. The shim's record grows over a whole test, so each run count includes
 * the earlier calls of that test, and a call added in between changes it.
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

// main: 0 - 1 - 4 (merge of side) - 5;  side: 1 - 2 - 3.
class FirstParentTest : public testing::Test {
 protected:
  // Ids come back in list order, so ids[n] is the commit with message "n". The parent order {1, 3}
  // matters: as {3, 1}, the chain from 5 would pass through the side commits.
  void SetUp() override {
    ids = test::importCommits(repo, {
                                        {.ref = "refs/heads/main", .parents = {}, .minutes = 0, .message = "0"},
                                        {.ref = "refs/heads/main", .parents = {0}, .minutes = 1, .message = "1"},
                                        {.ref = "refs/heads/side", .parents = {1}, .minutes = 2, .message = "2"},
                                        {.ref = "refs/heads/side", .parents = {2}, .minutes = 3, .message = "3"},
                                        {.ref = "refs/heads/main", .parents = {1, 3}, .minutes = 4, .message = "4"},
                                        {.ref = "refs/heads/main", .parents = {4}, .minutes = 5, .message = "5"},
                                    });
  }
  std::set<std::string> set(std::initializer_list<int> indexes) const {
    const std::vector<std::string> picked = test::idsAt(ids, indexes);
    return {picked.begin(), picked.end()};
  }
  std::vector<std::string> list(std::initializer_list<int> indexes) const { return test::idsAt(ids, indexes); }

  TempRepo repo;
  std::vector<std::string> ids;
};

TEST_F(FirstParentTest, ChainOrderAcrossAMerge) {
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const auto& tip = ids[5];
  // Side commits are reachable only through the merge's second parent.
  EXPECT_EQ(service.firstParentMatches(repo.root(), tip, set({0, 2, 3, 4, 5}), 100), list({5, 4, 0}));
  EXPECT_EQ(service.firstParentMatches(repo.root(), tip, set({1}), 3), list({1}));  // examines 5, 4, 1
  // The limit counts examined commits, not matches: with 2 the walk ends after 5 and 4, one step
  // before the wanted 1.
  EXPECT_EQ(service.firstParentMatches(repo.root(), tip, set({1}), 2), list({}));
  EXPECT_EQ(service.firstParentMatches(repo.root(), tip, set({5, 4}), 1), list({5}));
  EXPECT_EQ(service.firstParentMatches(repo.root(), tip, set({4}), 1), list({}));
  std::vector<std::string> lines;
  for (const auto& run : shim.runs()) lines.push_back(run.line());
  // A limit of 100 asks git for 101 commits; the extra one is where a further pass would start.
  EXPECT_EQ(lines.front(), "rev-list --first-parent -n 101 " + tip + " --");
  EXPECT_EQ(lines.size(), 5u);
}

TEST_F(FirstParentTest, InvalidTipsAndEmptyWalksRunNothing) {
  GitShim shim(repo.dir());
  GitService service(shim.path());
  const std::string& tip = ids[5];
  // Wrong lengths and wrong digits are both covered. The full-width digit takes three bytes in
  // UTF-8, so that tip is 41 bytes long but only 39 characters.
  for (const std::string& bad :
       {tip.substr(0, 39), tip.substr(0, 39) + "g", std::string(""), tip + "0", std::string(64, 'z'),
        tip.substr(0, 38) + "\uff10"}) {  // a full-width digit is no hexadecimal digit here
    EXPECT_TRUE(service.firstParentMatches(repo.root(), bad, set({5}), 10).empty()) << bad;
  }
  EXPECT_TRUE(service.firstParentMatches(repo.root(), tip, set({5}), 0).empty());
  EXPECT_TRUE(service.firstParentMatches(repo.root(), tip, set({5}), -5).empty());
  EXPECT_TRUE(service.firstParentMatches(repo.root(), tip, {}, 10).empty());
  EXPECT_TRUE(shim.runs().empty());

  // An upper-case tip is accepted, and the ids returned are still git's lower-case ones.
  std::string upper = tip;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(service.firstParentMatches(repo.root(), upper, set({4}), 10), list({4}));
  EXPECT_EQ(shim.runs().size(), 1u);
}

TEST_F(FirstParentTest, UnknownTipFailsWithGitsMessage) {
  // Forty hexadecimal digits pass the format check, so here git itself has to fail. Only the id is
  // looked for, not git's wording.
  GitService service{std::string(test::kRealGit)};
  const std::string unknown(40, 'a');
  const std::string text = vellErrorText([&] { service.firstParentMatches(repo.root(), unknown, set({5}), 10); });
  EXPECT_NE(text.find(unknown), std::string::npos) << text;
}

TEST(FirstParentPassesTest, LongChainIsWalkedInPasses) {
  TempRepo repo;
  std::vector<ImportedCommit> chain;
  // Longer than the limit of 20,000, so the limit ends the walk and not the root commit.
  constexpr int kLength = 20'500;
  for (int i = 0; i < kLength; ++i) {
    chain.push_back({.ref = "refs/heads/main",
                     .parents = i == 0 ? std::vector<int>{} : std::vector<int>{i - 1},
                     .minutes = i,
                     .message = "c"});
  }
  const auto ids = test::importCommits(repo, chain);
  const auto fromTip = [&](int steps) { return ids[static_cast<std::size_t>(kLength - 1 - steps)]; };
  GitShim shim(repo.dir());
  GitService service(shim.path());

  // The 20,000th commit from the tip is the last one examined; the 20,001st is not.
  const auto found =
      service.firstParentMatches(repo.root(), fromTip(0), {fromTip(16384), fromTip(19999), fromTip(20000)}, 20000);
  EXPECT_EQ(found, (std::vector<std::string>{fromTip(16384), fromTip(19999)}));
  // The first pass examines steps 0 to 16383 and asks for one commit more, whose id is the tip of
  // the second. That pass has 20000 - 16384 = 3616 commits left and asks for 3617. The commit at
  // step 16384 is in both outputs but may be reported only once.
  auto runs = shim.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].line(), "rev-list --first-parent -n 16385 " + fromTip(0) + " --");
  EXPECT_EQ(runs[1].line(), "rev-list --first-parent -n 3617 " + fromTip(16384) + " --");

  // Everything found in the first pass: no second pass.
  EXPECT_EQ(service.firstParentMatches(repo.root(), fromTip(0), {fromTip(3)}, 20000),
            (std::vector<std::string>{fromTip(3)}));
  EXPECT_EQ(shim.runs().size(), 3u);
}

}  // namespace
}  // namespace vell
