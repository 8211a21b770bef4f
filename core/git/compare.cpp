// Branch fork comparison. Read-only git commands, one after another:
//   merge-base --octopus <refs...>           the common base of all compared refs
//   merge-base <a> <b>                       fork points of the pairs among the first ten refs
//   rev-list --count <base>..<ref> --        commits of each ref beyond the base (or --max-count=500)
//   rev-list --count <refs...> ^<base> --    the diverging total
//   log --topo-order -n N -z --format=...    the whole diverging set, or one window per branch, then
//                                            the tips, fork points and base context not yet read
// Every revision list ends with "--", so git never reads a ref name as a path. The collected commits
// are put in display order by topologicallyOrder.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/history.hpp"
#include "core/git/messages.hpp"
#include "core/git/topological_order.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

constexpr std::size_t kPairwiseRefs = 10;
constexpr int kUnbasedCountCap = 500;
constexpr std::int64_t kSmallDivergingTotal = 120;
constexpr int kWholeSetLimit = 130;
constexpr int kExpandedLimit = 1000;

// The collected commits, each object id once, in the order gathered.
class Collection {
 public:
  void appendUnique(std::vector<Commit> commits) {
    for (auto& commit : commits) {
      if (seen_.insert(commit.oid).second) commits_.push_back(std::move(commit));
    }
  }
  [[nodiscard]] bool contains(const std::string& oid) const { return seen_.contains(oid); }
  std::vector<Commit> take() { return std::move(commits_); }

 private:
  std::vector<Commit> commits_;
  std::unordered_set<std::string> seen_;
};

std::int64_t window(std::size_t n) {
  if (n < 4) return 20;
  if (n <= 10) return static_cast<std::int64_t>(60 / n);
  return 6;
}

}  // namespace

MultiBranchComparison GitService::compareBranches(const std::string& path, const std::vector<GitRef>& refs,
                                                  bool expandAll, std::stop_token token) {
  std::vector<GitRef> kept;
  {
    std::unordered_set<std::string> names;
    for (const auto& ref : refs) {
      if (!names.insert(ref.fullName).second) continue;
      detail::validateRef(ref.fullName);
      kept.push_back(ref);
    }
  }
  if (kept.size() < 2) throw VellError(detail::messages::kCompareNeedsTwoBranches);

  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    const auto run = [&](std::vector<std::string> arguments, AcceptedStatuses accepted) {
      return detail::command(root, GitCommand{.arguments = std::move(arguments), .accepted = accepted});
    };
    const auto readLog = [&](std::vector<std::string> revisions, std::optional<std::int64_t> limit, bool topoOrder) {
      std::vector<std::string> arguments = {"log"};
      if (topoOrder) arguments.emplace_back("--topo-order");
      arguments.emplace_back("-n");
      arguments.push_back(std::to_string(limit.value_or(1)));
      arguments.emplace_back("-z");
      arguments.emplace_back(GitParser::commitFormat);
      arguments.insert(arguments.end(), revisions.begin(), revisions.end());
      arguments.emplace_back("--");
      return GitParser::commits(run(std::move(arguments), accept::success).output);
    };
    const auto readInteger = [](const std::string& text) { return GitParser::integer(trimWhitespace(text)); };

    const std::size_t n = kept.size();
    std::vector<std::string> names;
    names.reserve(n);
    for (const auto& ref : kept) names.push_back(ref.fullName);

    std::optional<std::string> base;
    {
      std::vector<std::string> arguments = {"merge-base", "--octopus"};
      arguments.insert(arguments.end(), names.begin(), names.end());
      const auto result = run(std::move(arguments), accept::noCommonBase);
      if (result.status == 0) {
        std::string text = trimWhitespace(result.text());
        if (!text.empty()) base = std::move(text);
      }
    }
    std::set<std::string> forkPoints;
    if (base) forkPoints.insert(*base);

    const std::size_t paired = std::min(n, kPairwiseRefs);
    for (std::size_t i = 0; i < paired; ++i) {
      for (std::size_t j = i + 1; j < paired; ++j) {
        const auto result = run({"merge-base", names[i], names[j]}, accept::noCommonBase);
        if (result.status != 0) continue;
        std::string text = trimWhitespace(result.text());
        if (!text.empty()) forkPoints.insert(std::move(text));
      }
    }

    std::vector<std::int64_t> counts;
    counts.reserve(n);
    std::int64_t countSum = 0;
    for (const auto& name : names) {
      std::vector<std::string> arguments = {"rev-list", "--count"};
      if (base) {
        arguments.push_back(*base + ".." + name);
      } else {
        arguments.push_back("--max-count=" + std::to_string(kUnbasedCountCap));
        arguments.push_back(name);
      }
      arguments.emplace_back("--");
      const auto count =
          std::max<std::int64_t>(0, readInteger(detail::line(root, arguments, accept::noSuchRef)).value_or(0));
      counts.push_back(count);
      // Counts come from git and are bounded by the number of commits; saturate rather than wrap.
      countSum = count > std::numeric_limits<std::int64_t>::max() - countSum ? std::numeric_limits<std::int64_t>::max()
                                                                             : countSum + count;
    }

    std::int64_t total = countSum;
    if (base) {
      std::vector<std::string> arguments = {"rev-list", "--count"};
      arguments.insert(arguments.end(), names.begin(), names.end());
      arguments.push_back("^" + *base);
      arguments.emplace_back("--");
      total = readInteger(detail::line(root, arguments, accept::noSuchRef)).value_or(countSum);
    }

    const bool wholeSet = base && (expandAll || total <= kSmallDivergingTotal);
    Collection collected;
    std::vector<MultiBranchComparison::BranchSummary> summaries;
    summaries.reserve(n);
    const auto readMissingForkPoints = [&] {
      for (const auto& oid : forkPoints) {
        if (!collected.contains(oid)) collected.appendUnique(readLog({oid}, 1, false));
      }
    };

    if (wholeSet) {
      std::vector<std::string> revisions = names;
      revisions.push_back("^" + *base);
      collected.appendUnique(readLog(std::move(revisions), expandAll ? kExpandedLimit : kWholeSetLimit, true));
      collected.appendUnique(readLog({*base}, 3, true));
      for (std::size_t i = 0; i < n; ++i) {
        if (!collected.contains(kept[i].commitOID())) collected.appendUnique(readLog({names[i]}, 1, false));
        summaries.push_back(MultiBranchComparison::BranchSummary{
            .ref = kept[i], .aheadCount = counts[i], .elidedCount = 0, .lastShownOID = std::nullopt});
      }
      readMissingForkPoints();
    } else {
      const std::int64_t size = window(n);
      for (std::size_t i = 0; i < n; ++i) {
        const std::string windowRange = base ? *base + ".." + names[i] : names[i];
        auto read = readLog({windowRange}, size, true);
        const auto shown = static_cast<std::int64_t>(read.size());
        std::optional<std::string> oldest;
        if (!read.empty()) oldest = read.back().oid;
        collected.appendUnique(std::move(read));
        if (shown == 0 && !collected.contains(kept[i].commitOID())) {
          collected.appendUnique(readLog({names[i]}, 1, false));
        }
        const bool elided = counts[i] > shown;
        summaries.push_back(
            MultiBranchComparison::BranchSummary{.ref = kept[i],
                                                 .aheadCount = counts[i],
                                                 .elidedCount = elided ? counts[i] - shown : 0,
                                                 .lastShownOID = elided && shown >= 1 ? oldest : std::nullopt});
      }
      readMissingForkPoints();
      if (base) collected.appendUnique(readLog({*base}, 2, true));
    }

    return MultiBranchComparison{.branches = std::move(summaries),
                                 .forkPointOIDs = std::move(forkPoints),
                                 .commonBaseOID = base,
                                 .commits = detail::topologicallyOrder(collected.take(), base),
                                 .isFocused = !wholeSet,
                                 .totalDivergingCount = total};
  });
}

}  // namespace vell
