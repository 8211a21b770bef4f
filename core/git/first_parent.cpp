// First-parent matches: which of a set of commits lie on a tip's first-parent chain. One read-only git
// command per pass, rev-list --first-parent -n <size+1> <start> --, in passes of at most 16,384
// examined commits so that every pass's output stays far below the output limit; the one extra line of
// a pass is the first commit of the next.
#include <algorithm>
#include <unordered_set>

#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"

namespace vell {

namespace {

constexpr std::int64_t kPassSize = 16384;

}  // namespace

std::vector<std::string> GitService::firstParentMatches(const std::string& path, const std::string& tip,
                                                        const std::set<std::string>& among, std::int64_t limit,
                                                        std::stop_token token) {
  // git reads no other spelling of an object id than ASCII hexadecimal digits (a full-width digit would
  // only make the walk fail with git's "bad revision"), so such a tip gets the empty list.
  if (!detail::isObjectId(tip)) return {};
  return gate_.perform(token, [&] {
    // The path is used exactly as given: this operation makes no root check.
    const detail::CheckedRoot root = detail::uncheckedRoot(commandLine_, path, token);
    std::vector<std::string> matches;
    std::unordered_set<std::string> found;
    std::int64_t remaining = limit;
    std::string start = tip;
    while (remaining >= 1 && found.size() < among.size()) {
      if (token.stop_requested()) throw CancellationError{};
      const std::int64_t passSize = std::min(remaining, kPassSize);
      GitArguments arguments{"rev-list", "--first-parent", "-n"};
      arguments.add(std::to_string(passSize + 1)).add(start).paths({});
      const auto listing = detail::command(root, GitCommand{.arguments = arguments.build()});
      auto pass = GitParser::firstParentPass(listing.output, passSize);
      for (std::string& oid : pass.commits) {
        if (among.contains(oid) && found.insert(oid).second) matches.push_back(std::move(oid));
      }
      if (!pass.next) break;
      start = std::move(*pass.next);
      remaining -= passSize;
    }
    return matches;
  });
}

}  // namespace vell
