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
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/git/gated.hpp"
#include "core/git/git_arguments.hpp"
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

std::optional<std::int64_t> readInteger(const std::string& text) { return GitParser::integer(trimWhitespace(text)); }

// A full ref name listed once each, every one checked, in the order given.
std::vector<GitRef> distinctRefs(const std::vector<GitRef>& refs) {
  std::vector<GitRef> kept;
  std::unordered_set<std::string> names;
  for (const auto& ref : refs) {
    if (!names.insert(ref.fullName).second) continue;
    detail::validateRef(ref.fullName);
    kept.push_back(ref);
  }
  if (kept.size() < 2) throw VellError(detail::messages::kCompareNeedsTwoBranches);
  return kept;
}

// The steps of one comparison, in the order compareBranches takes them; each runs its git commands in
// the checked root.
class Comparison {
 public:
  Comparison(const detail::CheckedRoot& root, std::vector<GitRef> refs) : root_(root), refs_(std::move(refs)) {
    names_.reserve(refs_.size());
    for (const auto& ref : refs_) names_.push_back(ref.fullName);
  }

  // merge-base --octopus: the base that all refs share, if any.
  std::optional<std::string> commonBase() const {
    const auto result = run(GitArguments{"merge-base", "--octopus"}.add(names_), accept::noCommonBase);
    if (result.status != 0) return std::nullopt;
    std::string text = trimWhitespace(result.text());
    if (text.empty()) return std::nullopt;
    return text;
  }

  // The base and the fork points of every pair among the first ten refs.
  std::set<std::string> forkPoints(const std::optional<std::string>& base) const {
    std::set<std::string> points;
    if (base) points.insert(*base);
    const std::size_t paired = std::min(names_.size(), kPairwiseRefs);
    for (std::size_t i = 0; i < paired; ++i) {
      for (std::size_t j = i + 1; j < paired; ++j) {
        const auto result = run(GitArguments{"merge-base"}.add(names_[i]).add(names_[j]), accept::noCommonBase);
        if (result.status != 0) continue;
        std::string text = trimWhitespace(result.text());
        if (!text.empty()) points.insert(std::move(text));
      }
    }
    return points;
  }

  // The commits of each ref beyond the base (without a base: at most 500 of its own).
  std::vector<std::int64_t> aheadCounts(const std::optional<std::string>& base) const {
    std::vector<std::int64_t> counts;
    counts.reserve(names_.size());
    for (const auto& name : names_) {
      GitArguments arguments{"rev-list", "--count"};
      if (base) {
        arguments.add(*base + ".." + name);
      } else {
        arguments.add("--max-count=" + std::to_string(kUnbasedCountCap)).add(name);
      }
      counts.push_back(std::max<std::int64_t>(0, readInteger(line(arguments.paths({}))).value_or(0)));
    }
    return counts;
  }

  // The number of commits of all refs beyond the base; without a base, `countSum`.
  std::int64_t divergingTotal(const std::optional<std::string>& base, std::int64_t countSum) const {
    if (!base) return countSum;
    GitArguments arguments{"rev-list", "--count"};
    arguments.add(names_).add("^" + *base).paths({});
    return readInteger(line(std::move(arguments))).value_or(countSum);
  }

  // Every commit beyond the base (up to `limit`), three of the base's own history, then the tips.
  std::vector<MultiBranchComparison::BranchSummary> collectWholeSet(const std::string& base, int limit,
                                                                    const std::vector<std::int64_t>& counts) {
    std::vector<std::string> revisions = names_;
    revisions.push_back("^" + base);
    collected_.appendUnique(readLog(std::move(revisions), limit, LogOrder::topological));
    collected_.appendUnique(readLog({base}, 3, LogOrder::topological));
    std::vector<MultiBranchComparison::BranchSummary> summaries;
    summaries.reserve(refs_.size());
    for (std::size_t i = 0; i < refs_.size(); ++i) {
      readTipUnlessCollected(i);
      summaries.push_back(MultiBranchComparison::BranchSummary{
          .ref = refs_[i], .aheadCount = counts[i], .elidedCount = 0, .lastShownOID = std::nullopt});
    }
    return summaries;
  }

  // A window of each ref's newest commits beyond the base (or of its own history without a base), and
  // each tip that no window showed.
  std::vector<MultiBranchComparison::BranchSummary> collectWindows(const std::optional<std::string>& base,
                                                                   const std::vector<std::int64_t>& counts) {
    const std::int64_t size = window(refs_.size());
    std::vector<MultiBranchComparison::BranchSummary> summaries;
    summaries.reserve(refs_.size());
    for (std::size_t i = 0; i < refs_.size(); ++i) {
      auto read = readLog({base ? *base + ".." + names_[i] : names_[i]}, size, LogOrder::topological);
      const auto shown = static_cast<std::int64_t>(read.size());
      std::optional<std::string> oldest;
      if (!read.empty()) oldest = read.back().oid;
      collected_.appendUnique(std::move(read));
      if (shown == 0) readTipUnlessCollected(i);
      const bool elided = counts[i] > shown;
      summaries.push_back(
          MultiBranchComparison::BranchSummary{.ref = refs_[i],
                                               .aheadCount = counts[i],
                                               .elidedCount = elided ? counts[i] - shown : 0,
                                               .lastShownOID = elided && shown >= 1 ? oldest : std::nullopt});
    }
    return summaries;
  }

  void collectMissingForkPoints(const std::set<std::string>& points) {
    for (const auto& oid : points) {
      if (!collected_.contains(oid)) collected_.appendUnique(readLog({oid}, 1, LogOrder::gitDefault));
    }
  }

  // Two commits of the base's own history, as context below the windows.
  void collectBaseContext(const std::string& base) {
    collected_.appendUnique(readLog({base}, 2, LogOrder::topological));
  }

  std::vector<Commit> takeCommits() { return collected_.take(); }

 private:
  using LogOrder = detail::LogRead::Order;

  CommandResult run(GitArguments arguments, AcceptedStatuses accepted) const {
    return detail::command(root_, GitCommand{.arguments = arguments.build(), .accepted = accepted});
  }
  std::string line(GitArguments arguments) const { return detail::line(root_, arguments.build(), accept::noSuchRef); }
  std::vector<Commit> readLog(std::vector<std::string> revisions, std::int64_t count, LogOrder order) const {
    const detail::LogRead read{.revisions = std::move(revisions), .count = count, .order = order};
    return GitParser::commits(detail::command(root_, GitCommand{.arguments = detail::logArguments(read)}).output);
  }
  void readTipUnlessCollected(std::size_t i) {
    if (!collected_.contains(refs_[i].commitOID())) {
      collected_.appendUnique(readLog({names_[i]}, 1, LogOrder::gitDefault));
    }
  }

  const detail::CheckedRoot& root_;
  std::vector<GitRef> refs_;
  std::vector<std::string> names_;
  Collection collected_;
};

// Counts come from git and are bounded by the number of commits; saturate rather than wrap.
std::int64_t saturatedSum(const std::vector<std::int64_t>& counts) {
  std::int64_t sum = 0;
  for (const std::int64_t count : counts) {
    sum =
        count > std::numeric_limits<std::int64_t>::max() - sum ? std::numeric_limits<std::int64_t>::max() : sum + count;
  }
  return sum;
}

}  // namespace

MultiBranchComparison GitService::compareBranches(const std::string& path, const std::vector<GitRef>& refs,
                                                  ComparisonOptions options, std::stop_token token) {
  std::vector<GitRef> kept = distinctRefs(refs);
  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    Comparison comparison(root, std::move(kept));
    const std::optional<std::string> base = comparison.commonBase();
    std::set<std::string> forkPoints = comparison.forkPoints(base);
    const std::vector<std::int64_t> counts = comparison.aheadCounts(base);
    const std::int64_t total = comparison.divergingTotal(base, saturatedSum(counts));

    const bool wholeSet = base && (options.expandAll || total <= kSmallDivergingTotal);
    std::vector<MultiBranchComparison::BranchSummary> summaries;
    if (wholeSet) {
      summaries = comparison.collectWholeSet(*base, options.expandAll ? kExpandedLimit : kWholeSetLimit, counts);
      comparison.collectMissingForkPoints(forkPoints);
    } else {
      summaries = comparison.collectWindows(base, counts);
      comparison.collectMissingForkPoints(forkPoints);
      if (base) comparison.collectBaseContext(*base);
    }
    return MultiBranchComparison{.branches = std::move(summaries),
                                 .forkPointOIDs = std::move(forkPoints),
                                 .commonBaseOID = base,
                                 .commits = detail::topologicallyOrder(comparison.takeCommits(), base),
                                 .isFocused = !wholeSet,
                                 .totalDivergingCount = total};
  });
}

}  // namespace vell
