/*
 * Checks the order that topologicallyOrder gives to a list of commits. A commit is ready once all
 * its children in the input are placed; among ready commits the newer committer date goes first,
 * and equal dates keep their input order. The base commit, if given, waits until no other commit
 * is ready. Tests build commits with the commit helper and mostly compare just the ids of the
 * result.
 */
#include "core/git/topological_order.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vell::detail {
namespace {

// A commit with only what the order reads: id, parents and a committer date in minutes.
Commit commit(std::string oid, std::vector<std::string> parents, int minutes) {
  // Dates count from a fixed start, so only their differences matter: 10 minutes is 600 seconds
  // after it. Negative values are not needed by the cases.
  const Instant at{std::chrono::seconds{1'700'000'000 + minutes * 60}};
  return Commit{.oid = std::move(oid),
                .parents = std::move(parents),
                .author = "A",
                .authorEmail = "a@example.com",
                .authoredAt = at,
                .authoredTimestamp = "",
                .committer = "A",
                .committerEmail = "a@example.com",
                .committedAt = at,
                .committedTimestamp = "",
                .subject = "s",
                .body = ""};
}

std::vector<std::string> ids(const std::vector<Commit>& commits) {
  std::vector<std::string> out;
  for (const auto& c : commits) out.push_back(c.oid);
  return out;
}

struct OrderCase {
  const char* name;
  std::vector<Commit> input;
  // Without a value no commit is held back. An id that is not in the input has the same effect, as
  // the "zzz" case shows.
  std::optional<std::string> base;
  std::vector<std::string> expected;
};

// In the merge case, m (100) and side (5) are ready first, and m wins. That frees p2 (20), which
// goes before side. p1 (10) is newer than side but is its parent, so it follows, and r comes last
// because it waits for p1 and p2.
TEST(TopologicalOrderTest, OrdersByTableOfCases) {
  const std::vector<OrderCase> cases = {
      {"empty", {}, std::nullopt, {}},
      {"single base", {commit("b", {}, 0)}, "b", {"b"}},
      {"chain in reverse input, dates against it",
       {commit("c1", {}, 30), commit("c2", {"c1"}, 20), commit("c3", {"c2"}, 10)},
       std::nullopt,
       {"c3", "c2", "c1"}},
      {"chain shuffled",
       {commit("c2", {"c1"}, 5), commit("c1", {}, 5), commit("c3", {"c2"}, 5)},
       std::nullopt,
       {"c3", "c2", "c1"}},
      {"unrelated tips newer first", {commit("t10", {}, 600), commit("t11", {}, 660)}, std::nullopt, {"t11", "t10"}},
      {"equal dates by input position", {commit("x", {}, 600), commit("y", {}, 600)}, std::nullopt, {"x", "y"}},
      {"equal dates by input position reversed",
       {commit("y", {}, 600), commit("x", {}, 600)},
       std::nullopt,
       {"y", "x"}},
      // The base waits for a ready commit even when that commit is older than it.
      {"base after an older ready commit",
       {commit("base", {"below"}, 100), commit("tip", {"base"}, 200), commit("old", {}, 1), commit("below", {}, 50)},
       "base",
       {"tip", "old", "base", "below"}},
      {"no base argument holds nothing back",
       {commit("base", {}, 100), commit("old", {}, 1)},
       std::nullopt,
       {"base", "old"}},
      {"base argument not in the input", {commit("p", {}, 100), commit("q", {}, 200)}, "zzz", {"q", "p"}},
      // A merge: each parent waits for all its children; then dates decide between the parents.
      {"merge with both parents",
       {commit("m", {"p1", "p2"}, 100), commit("p1", {"r"}, 10), commit("p2", {"r"}, 20), commit("side", {"p1"}, 5),
        commit("r", {}, 0)},
       std::nullopt,
       {"m", "p2", "side", "p1", "r"}},
      {"parents outside the input are ignored",
       {commit("a", {"gone"}, 10), commit("b", {"alsogone", "a"}, 5)},
       std::nullopt,
       {"b", "a"}},
      {"clock skew: a child older than its parent still comes first",
       {commit("parent", {}, 500), commit("child", {"parent"}, 100), commit("mid", {}, 300)},
       std::nullopt,
       {"mid", "child", "parent"}},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, since all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(topologicallyOrder(c.input, c.base)), c.expected);
  }
}

TEST(TopologicalOrderTest, SingleCommitComesBackUnchanged) {
  const auto only = commit("only", {"missing"}, 3);
  // The commit is its own base and its parent is not in the input. Neither may keep it out of the
  // result.
  const auto result = topologicallyOrder({only}, "only");
  ASSERT_EQ(result.size(), 1u);
  // Compares whole commits, so a changed field would show up even if the id were right.
  EXPECT_EQ(result[0], only);
}

TEST(TopologicalOrderTest, CycleAppendsTheRestInInputOrder) {
  // a -> b -> a cannot be placed; the free commit comes first, then the cycle in input order.
  const auto result =
      topologicallyOrder({commit("a", {"b"}, 1), commit("free", {}, 0), commit("b", {"a"}, 2)}, std::nullopt);
  // "free" has the oldest date and still leads, because a and b wait for each other and never
  // become ready. b is newer than a, yet the input order decides for the rest.
  EXPECT_EQ(ids(result), (std::vector<std::string>{"free", "a", "b"}));
}

TEST(TopologicalOrderTest, EveryCommitComesBeforeItsParents) {
  // A small lattice with many equal dates: check the invariant and the completeness.
  std::vector<Commit> input;
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> parents;
    if (i >= 1) parents.push_back("c" + std::to_string(i - 1));
    // Commit i has parents i-1 and i-7, so a commit can have two children and must wait for both.
    // c0 has no parent, and c1 to c6 have one.
    if (i >= 7) parents.push_back("c" + std::to_string(i - 7));
    // The minutes repeat as 0, 2, 4, 1, 3, so dates often contradict the parent links: c2 has 4,
    // while its child c3 has 1.
    input.push_back(commit("c" + std::to_string(i), parents, (i * 37) % 5));
  }
  // The base sits inside the chain: it may be held back, but never past its own parent c2.
  const auto result = topologicallyOrder(input, "c3");
  ASSERT_EQ(result.size(), input.size());
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < result.size(); ++i) at[result[i].oid] = i;
  // A duplicate id would overwrite its map entry and make the map smaller. Together with the size
  // check above, this shows that no commit is lost or repeated.
  ASSERT_EQ(at.size(), input.size());
  for (const auto& c : input) {
    // Each parent is in the input, so the lookup finds a real position. For an unknown id,
    // operator[] would insert position 0.
    for (const auto& p : c.parents) EXPECT_LT(at[c.oid], at[p]) << c.oid << " before " << p;
  }
}

}  // namespace
}  // namespace vell::detail
