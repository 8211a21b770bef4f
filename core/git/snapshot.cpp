// The repository snapshot: one gated call that reads everything the read model holds about a
// worktree, from a fixed sequence of read-only git commands run one after another:
//   rev-parse --path-format=absolute --git-common-dir, worktree list --porcelain -z,
//   for-each-ref (branches, remote-tracking branches, tags), status --porcelain=v1 -z
//   --untracked-files=all, write-tree (only with staged and no conflicted entries), the first history
//   page (history.cpp), the in-progress markers, config --local --bool --get vell.autoPullDisabled,
//   rev-list --walk-reflogs --count refs/stash, and the upstream reads of the current branch.
// write-tree only writes the tree object of the current index into the object store (an object that
// the next commit would write anyway); it changes no ref and no index. The status listing runs with
// GIT_OPTIONAL_LOCKS=0: the client refreshes often, and git's optional index refresh would take
// index.lock and make the user's own git commands in another program fail meanwhile.
#include <algorithm>

#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/history.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/text.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

const GitRef* findRef(const std::vector<GitRef>& refs, std::string_view fullName) {
  const auto found =
      std::find_if(refs.begin(), refs.end(), [&](const GitRef& ref) { return ref.fullName == fullName; });
  return found == refs.end() ? nullptr : &*found;
}

}  // namespace

RepositorySnapshot GitService::snapshot(const std::string& path, const std::optional<std::string>& ref,
                                        std::stop_token token) {
  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    const detail::Head current = detail::head(root);
    std::string commonDirectory =
        detail::rawLine(root, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, accept::success);

    const auto worktreeListing =
        detail::command(root, GitCommand{.arguments = {"worktree", "list", "--porcelain", "-z"}});
    auto worktrees = GitParser::worktrees(worktreeListing.output);
    for (Worktree& worktree : worktrees) worktree.path = canonicalPath(worktree.path);

    const auto refListing = detail::command(
        root, GitCommand{.arguments = {"for-each-ref", "--sort=refname", std::string(GitParser::refFormat),
                                       "refs/heads", "refs/remotes", "refs/tags"}});
    auto refs = GitParser::refs(refListing.output);

    const auto statusListing =
        detail::command(root, GitCommand{.arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all"},
                                         .environment = {{"GIT_OPTIONAL_LOCKS", "0"}}});
    auto changes = GitParser::status(statusListing.output);

    std::optional<std::string> indexTree;
    const bool anyStaged = std::any_of(changes.begin(), changes.end(), [](const FileChange& c) { return c.staged(); });
    const bool anyConflicted =
        std::any_of(changes.begin(), changes.end(), [](const FileChange& c) { return c.conflicted(); });
    if (anyStaged && !anyConflicted) indexTree = detail::line(root, {"write-tree"}, accept::success);

    std::optional<CommitHistoryPage> history;
    if (!current.objectId.empty()) {
      // A requested ref that is gone, symbolic or outside the listed namespaces shows the default range.
      std::optional<std::string> historyRef;
      if (ref && findRef(refs, *ref) != nullptr) historyRef = ref;
      history = detail::readHistoryPage(root, historyRef, 0, std::nullopt);
    }

    auto operation = detail::currentOperation(root);

    const bool autoPullDisabled = detail::line(root, {"config", "--local", "--bool", "--get", "vell.autoPullDisabled"},
                                               accept::keyUnset) == "true";

    // No stash yet: refs/stash is missing and git exits 128.
    const std::string stashText =
        detail::line(root, {"rev-list", "--walk-reflogs", "--count", "refs/stash"}, accept::noSuchRef);
    const std::int64_t stashCount = GitParser::integer(trimWhitespace(stashText)).value_or(0);

    bool automaticFetchOnly = false;
    std::optional<UpstreamDifference> difference;
    if (current.branch && !current.objectId.empty()) {
      const GitRef* local = findRef(refs, branchRef(*current.branch));
      if (local != nullptr && local->upstreamRef && local->upstreamRef->starts_with(kRemoteRefPrefix)) {
        automaticFetchOnly = detail::needsFetchOnly(root, *current.branch);
        if (const GitRef* upstream = findRef(refs, *local->upstreamRef)) {
          difference = detail::upstreamDifference(root, current.objectId, upstream->oid, upstream->name);
        }
      }
    }

    return RepositorySnapshot{.root = root.given(),
                              .commonDirectory = std::move(commonDirectory),
                              .head = current.objectId,
                              .branch = current.branch,
                              .worktrees = std::move(worktrees),
                              .refs = std::move(refs),
                              .changes = std::move(changes),
                              .indexTree = std::move(indexTree),
                              .history = std::move(history),
                              .operation = operation,
                              .upstreamDifference = std::move(difference),
                              .automaticFetchOnly = automaticFetchOnly,
                              .repositoryAutoPullDisabled = autoPullDisabled,
                              .stashCount = stashCount};
  });
}

}  // namespace vell
