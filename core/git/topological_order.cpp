// Topological display order of compared commits: Kahn's algorithm over the commits' parent edges inside
// the input, with the ready commits kept in an ordered set so that each pick is the first ready commit
// under the display order, in O(n log n) instead of a sort per step.
#include "core/git/topological_order.hpp"

#include <cstddef>
#include <set>
#include <unordered_map>

namespace vell::detail {

std::vector<Commit> topologicallyOrder(std::vector<Commit> commits, const std::optional<std::string>& commonBase) {
  if (commits.size() < 2) return commits;

  // Position of each object id; a repeated id keeps its first copy.
  std::unordered_map<std::string, std::size_t> position;
  position.reserve(commits.size());
  std::vector<Commit> input;
  input.reserve(commits.size());
  for (auto& commit : commits) {
    if (position.emplace(commit.oid, input.size()).second) input.push_back(std::move(commit));
  }
  const std::size_t count = input.size();

  std::vector<std::size_t> childCount(count, 0);
  std::vector<std::vector<std::size_t>> innerParents(count);
  for (std::size_t index = 0; index < count; ++index) {
    for (const auto& parent : input[index].parents) {
      const auto found = position.find(parent);
      if (found == position.end()) continue;
      ++childCount[found->second];
      innerParents[index].push_back(found->second);
    }
  }

  std::optional<std::size_t> base;
  if (commonBase) {
    if (const auto found = position.find(*commonBase); found != position.end()) base = found->second;
  }
  // True when the commit at `a` comes before the one at `b`: the common base last, then the newer
  // committer date first, equal dates by input position. Positions are distinct, so this is a total order.
  const auto before = [&](std::size_t a, std::size_t b) {
    if (a == b) return false;
    if (base) {
      if (a == *base) return false;
      if (b == *base) return true;
    }
    const auto& dateA = input[a].committedAt;
    const auto& dateB = input[b].committedAt;
    if (dateA == dateB) return a < b;
    return dateA > dateB;
  };
  std::set<std::size_t, decltype(before)> ready(before);
  for (std::size_t index = 0; index < count; ++index) {
    if (childCount[index] == 0) ready.insert(index);
  }

  std::vector<bool> emitted(count, false);
  std::vector<Commit> output;
  output.reserve(count);
  while (!ready.empty()) {
    const std::size_t next = *ready.begin();
    ready.erase(ready.begin());
    emitted[next] = true;
    for (const std::size_t parent : innerParents[next]) {
      if (--childCount[parent] == 0) ready.insert(parent);
    }
    output.push_back(std::move(input[next]));
  }
  if (output.size() < count) {
    for (std::size_t index = 0; index < count; ++index) {
      if (!emitted[index]) output.push_back(input[index]);
    }
  }
  return output;
}

}  // namespace vell::detail
