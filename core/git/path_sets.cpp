// Path sets and the reset-protection mark. Git commands:
//   ls-files --others --ignored --exclude-standard -z   the ignored files (read-only)
//   ls-tree -r --name-only -z --end-of-options <tree-ish>  the paths of a tree (read-only)
//   config --local branch.<name>.vellFetchOnly true      the mark, written into the repository's own
//                                                        configuration under git's config.lock, which
//                                                        git takes exclusively: a lock held by anyone
//                                                        else makes the write fail, never wait or break
// The untracked paths come from the caller's capture, not from a new status run: the paths that a
// collision check protects are exactly the ones whose state the caller has vouched for.
#include "core/git/path_sets.hpp"

#include <string_view>

#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/model/git_parser.hpp"

namespace vell::detail {

namespace {

// The non-empty pieces of a NUL-separated listing, as bytes.
std::vector<std::string> nulSeparated(std::string_view listing) {
  std::vector<std::string> pieces;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    const std::string_view piece = listing.substr(0, end);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
  return pieces;
}

}  // namespace

std::vector<std::string> untrackedAndIgnoredPaths(const CheckedRoot& root, const WorkingState& state) {
  std::vector<std::string> paths;
  for (FileChange& change : GitParser::status(state.status)) {
    if (change.untracked()) paths.push_back(std::move(change.path));
  }
  const GitArguments listIgnored{"ls-files", "--others", "--ignored", "--exclude-standard", "-z"};
  const CommandResult ignored = command(root, GitCommand{.arguments = listIgnored.build()});
  for (std::string& path : nulSeparated(ignored.output)) paths.push_back(std::move(path));
  return paths;
}

std::set<std::string> treePaths(const CheckedRoot& root, const std::string& treeish) {
  GitArguments listTree{"ls-tree", "-r", "--name-only", "-z"};
  listTree.value(treeish);
  const CommandResult listing = command(root, GitCommand{.arguments = listTree.build()});
  std::vector<std::string> pieces = nulSeparated(listing.output);
  return {std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end())};
}

void rememberManualReset(const CheckedRoot& root, const std::string& branch) noexcept {
  try {
    // The key begins with "branch.", so no branch name can turn it into an option.
    GitArguments mark{"config", "--local"};
    mark.add("branch." + branch + ".vellFetchOnly").add("true");
    command(root, GitCommand{.arguments = mark.build()});
  } catch (...) {  // NOLINT(bugprone-empty-catch): the mark is best effort by contract
    // Every failure is the caller's non-event: git failing, the runner's time-out or stop, a launch
    // error, even memory for the arguments. The key then stays as it was.
  }
}

CaseSensitivity volumeCaseSensitivity(const GitServiceOptions& options, const CheckedRoot& root) noexcept {
  try {
    if (options.caseSensitiveNames && options.caseSensitiveNames(root.topLevel()).value_or(false)) {
      return CaseSensitivity::sensitive;
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): a failed query counts as not case-sensitive
  }
  return CaseSensitivity::insensitive;
}

}  // namespace vell::detail
