#include <gtest/gtest.h>

#include <limits>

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

// Commits with chosen dates, authors and messages. Index: message / author / minutes.
//   0 "Initial import"            Vell Test     0
//   1 "Fix the Parser."           Ada           10
//   2 "parser: tidy"              Vell Test     5    (older than its parent: clock skew)
//   3 "Release notes"             Parsa Writer  30
//   4 "side work on parser"       Vell Test     40   (on refs/heads/side, forked from 0)
class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    ids = test::importCommits(
        repo, {
                  {.ref = "refs/heads/main", .parents = {}, .minutes = 0, .message = "Initial import"},
                  {.ref = "refs/heads/main",
                   .parents = {0},
                   .minutes = 10,
                   .message = "Fix the Parser.",
                   .author = "Ada <ada@example.com>"},
                  {.ref = "refs/heads/main", .parents = {1}, .minutes = 5, .message = "parser: tidy"},
                  {.ref = "refs/heads/main",
                   .parents = {2},
                   .minutes = 30,
                   .message = "Release notes",
                   .author = "Parsa Writer <parsa@example.com>"},
                  {.ref = "refs/heads/side", .parents = {0}, .minutes = 40, .message = "side work on parser"},
              });
    repo.git({"reset", "-q", "--hard", "main"});
  }

  std::vector<std::string> search(const std::string& query, std::int64_t limit = 100,
                                  std::optional<std::string> ref = std::nullopt) {
    return test::oidsOf(service.searchHistory(repo.root(), ref, query, limit));
  }
  std::vector<std::string> at(std::initializer_list<int> indexes) const { return test::idsAt(ids, indexes); }

  TempRepo repo;
  std::vector<std::string> ids;
  GitService service{std::string(test::kRealGit)};
};

TEST_F(SearchTest, MessageMatchesKeepTopologicalOrder) {
  // Only message matches: git's topological order, although 2 is older than 1.
  EXPECT_EQ(search("  PARSER \n", 100, "refs/heads/main"), at({2, 1}));
  // A full stop matches itself only, never any character.
  EXPECT_EQ(search("Parser."), at({1}));
  EXPECT_EQ(search("tidy."), at({}));
  EXPECT_EQ(search("nothing like this"), at({}));
}

TEST_F(SearchTest, AuthorMatchesSortByCommitterDate) {
  // "pars" is in three messages and in one author's name and address: newest first.
  EXPECT_EQ(search("pars"), at({4, 3, 1, 2}));
  EXPECT_EQ(search("ada@EXAMPLE"), at({1}));
  EXPECT_EQ(search("pars", 2), at({4, 3}));
  EXPECT_EQ(search("pars", 0), at({}));
}

TEST_F(SearchTest, ObjectIdLookup) {
  const std::string& full = ids[3];
  // Full id, prefixes in any case: the commit itself (its message and author do not match).
  for (const std::string& query :
       {full, full.substr(0, 4), full.substr(0, 12), std::string("  ") + full.substr(0, 7), [&] {
          std::string upper = full.substr(0, 10);
          for (auto& c : upper) c = static_cast<char>(std::toupper(c));
          return upper;
        }()}) {
    EXPECT_EQ(search(query), at({3})) << query;
  }
  // Too short, too long, or not only hexadecimal digits: no lookup.
  GitShim shim(repo.dir());
  GitService shimmed(shim.path());
  for (const std::string& query : {full.substr(0, 3), full + "a", full.substr(0, 5) + "-", full.substr(0, 3) + "g",
                                   full.substr(0, 3) + " " + full.substr(3, 3)}) {
    shimmed.searchHistory(repo.root(), std::nullopt, query, 10);
  }
  for (const auto& run : shim.runs()) EXPECT_FALSE(run.line().starts_with("rev-parse --verify")) << run.line();

  // A commit outside the range is still found by its id, first among equal dates.
  EXPECT_EQ(search(ids[4].substr(0, 8), 10, "refs/heads/main"), at({4}));
}

TEST_F(SearchTest, AmbiguousPrefixFindsNoCommit) {
  // Enough commits for two of them to share a 4-digit prefix; the fixture's dates make ids repeatable.
  std::vector<ImportedCommit> many;
  for (int i = 0; i < 700; ++i) {
    many.push_back({.ref = "refs/heads/many",
                    .parents = i == 0 ? std::vector<int>{} : std::vector<int>{i - 1},
                    .minutes = 100 + i,
                    .message = "many"});
  }
  const auto manyIds = test::importCommits(repo, many);
  std::map<std::string, int> prefixes;
  std::string ambiguous;
  for (const auto& id : manyIds) {
    if (++prefixes[id.substr(0, 4)] == 2) ambiguous = id.substr(0, 4);
  }
  ASSERT_FALSE(ambiguous.empty()) << "no shared prefix among the generated commits";
  EXPECT_EQ(search(ambiguous, 10, "refs/heads/main"), at({}));
}

TEST_F(SearchTest, MatchesOfSeveralKindsComeOnceAndByDate) {
  // A new commit names commit 1's id in its message and in its author; the lookup finds commit 1.
  const std::string prefix = ids[1].substr(0, 6);
  const auto extra = test::importCommits(repo, {{.ref = "refs/heads/other",
                                                 .parents = {},
                                                 .minutes = 50,
                                                 .message = "Mention " + prefix,
                                                 .author = "X " + prefix + " <x@example.com>"}});
  EXPECT_EQ(search(prefix), (std::vector<std::string>{extra[0], ids[1]}));
  // With a limit of 1 the newer message match wins over the older looked-up commit.
  EXPECT_EQ(search(prefix, 1), (std::vector<std::string>{extra[0]}));
}

TEST_F(SearchTest, EmptyResultsWithoutGitRuns) {
  GitShim shim(repo.dir());
  GitService shimmed(shim.path());
  for (const std::string& query : {std::string(""), std::string(" \n\t "), std::string("a\0b", 3),
                                   std::string("two\nlines"), std::string("cr\rhere"), std::string("ls\u2028x")}) {
    EXPECT_TRUE(shimmed.searchHistory(repo.root(), std::nullopt, query, 10).empty());
  }
  EXPECT_TRUE(shimmed.searchHistory(repo.root(), std::nullopt, "parser", -1).empty());
  EXPECT_TRUE(
      shimmed.searchHistory(repo.root(), std::nullopt, "parser", std::numeric_limits<std::int64_t>::min()).empty());
  EXPECT_TRUE(shim.runs().empty());
}

TEST_F(SearchTest, LimitsAndRunArguments) {
  GitShim shim(repo.dir());
  GitService shimmed(shim.path());
  EXPECT_EQ(
      test::oidsOf(shimmed.searchHistory(repo.root(), std::nullopt, "pars", std::numeric_limits<std::int64_t>::max())),
      at({4, 3, 1, 2}));
  std::vector<std::string> lines;
  for (const auto& run : shim.runs()) lines.push_back(run.line());
  const std::string format = "--format=format:%H%x00%P%x00%an%x00%ae%x00%aI%x00%cn%x00%ce%x00%cI%x00%s%x00%b";
  const std::string common = "log --topo-order -n 2147483647 -z --regexp-ignore-case --fixed-strings " + format;
  EXPECT_EQ(lines, (std::vector<std::string>{"rev-parse --show-toplevel", common + " --grep=pars --all HEAD --",
                                             common + " --author=pars --all HEAD --"}));
}

TEST_F(SearchTest, RootAndRefChecksComeAfterTheGate) {
  repo.write("dir/f", "1");
  repo.commit("dir");
  EXPECT_EQ(vellErrorText([&] { service.searchHistory(repo.path("dir"), "main", "x", 10); }),
            "工作树目录已经变化，请重新打开仓库。");
  EXPECT_EQ(vellErrorText([&] { service.searchHistory(repo.root(), "main", "x", 10); }),
            "引用名称无效，请刷新分支列表。");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(service.searchHistory(repo.root(), std::nullopt, "x", 10, stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace vell
