// History search. Git commands, all read-only, within the paged history's range:
//   log --topo-order -n N -z --regexp-ignore-case --fixed-strings --format=... --grep=<q> <range> --
//   log ... --author=<q> <range> --
//   rev-parse --verify --quiet <q>^{commit}; log -n 1 -z --format=... <oid> --
// "--fixed-strings" makes git match the query as literal text, never as a pattern; a query that holds
// a line break is not searched at all, because git splits it into several patterns joined by "or".
#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/history.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

// Line ends of the platform's newline set: LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR.
bool holdsLineBreak(std::string_view text) {
  for (const std::string_view mark : {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"}) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

bool isObjectIdQuery(std::string_view text) {
  if (text.size() < 4 || text.size() > 40) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

std::vector<Commit> GitService::searchHistory(const std::string& path, const std::optional<std::string>& ref,
                                              const std::string& query, std::int64_t limit, std::stop_token token) {
  if (limit < 0) return {};
  const std::string trimmed = trimWhitespace(query);
  if (trimmed.empty() || trimmed.find('\0') != std::string::npos || holdsLineBreak(trimmed)) return {};

  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    const auto range = detail::historyRange(root, ref);
    // git reads -n as a 32-bit count.
    const std::int64_t count = std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max());
    const auto readLog = [&](const detail::LogRead& read) {
      return GitParser::commits(detail::command(root, GitCommand{.arguments = detail::logArguments(read)}).output);
    };
    const auto textSearch = [&](std::string criterion) {
      return readLog({.revisions = range, .count = count, .literalMatch = std::move(criterion)});
    };
    auto messageResults = textSearch("--grep=" + trimmed);
    auto authorResults = textSearch("--author=" + trimmed);

    std::vector<Commit> lookupResults;
    if (isObjectIdQuery(trimmed)) {
      const auto resolved =
          detail::command(root, GitCommand{.arguments = {"rev-parse", "--verify", "--quiet", trimmed + "^{commit}"},
                                           .accepted = accept::noSuchObject});
      if (resolved.status == 0) {
        const std::string oid = trimWhitespace(resolved.text());
        if (!oid.empty()) {
          lookupResults = readLog({.revisions = {oid}, .count = 1, .order = detail::LogRead::Order::gitDefault});
        }
      }
    }

    const bool sortByDate = !authorResults.empty() || !lookupResults.empty();
    std::vector<Commit> merged;
    std::unordered_set<std::string> seen;
    for (auto* results : {&lookupResults, &messageResults, &authorResults}) {
      for (auto& commit : *results) {
        if (seen.insert(commit.oid).second) merged.push_back(std::move(commit));
      }
    }
    if (sortByDate) {
      std::stable_sort(merged.begin(), merged.end(),
                       [](const Commit& a, const Commit& b) { return a.committedAt > b.committedAt; });
    }
    if (merged.size() > static_cast<std::uint64_t>(limit)) merged.resize(static_cast<std::size_t>(limit));
    return merged;
  });
}

}  // namespace vell
