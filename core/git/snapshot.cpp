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

#include "core/git/git_core.hpp"
#include "core/git/history.hpp"
#include "core/model/git_parser.hpp"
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
  return detail::GitAccess::gate(*this).perform(token, [&] {
    detail::validate(*this, path, std::nullopt, token);
    const detail::Head current = detail::head(*this, path, token);
    std::string commonDirectory =
        detail::line(*this, path, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, {0}, token);

    const auto worktreeListing =
        detail::command(*this, path, GitCommand{.arguments = {"worktree", "list", "--porcelain", "-z"}}, token);
    auto worktrees = GitParser::worktrees(worktreeListing.output);
    for (Worktree& worktree : worktrees) worktree.path = canonicalPath(worktree.path);

    const auto refListing =
        detail::command(*this, path,
                        GitCommand{.arguments = {"for-each-ref", "--sort=refname", std::string(GitParser::refFormat),
                                                 "refs/heads", "refs/remotes", "refs/tags"}},
                        token);
    auto refs = GitParser::refs(refListing.output);

    const auto statusListing =
        detail::command(*this, path,
                        GitCommand{.arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all"},
                                   .environment = {{"GIT_OPTIONAL_LOCKS", "0"}}},
                        token);
    auto changes = GitParser::status(statusListing.output);

    std::optional<std::string> indexTree;
    const bool anyStaged = std::any_of(changes.begin(), changes.end(), [](const FileChange& c) { return c.staged(); });
    const bool anyConflicted =
        std::any_of(changes.begin(), changes.end(), [](const FileChange& c) { return c.conflicted(); });
    if (anyStaged && !anyConflicted) indexTree = detail::line(*this, path, {"write-tree"}, {0}, token);

    std::optional<CommitHistoryPage> history;
    if (!current.objectId.empty()) {
      // A requested ref that is gone, symbolic or outside the listed namespaces shows the default range.
      std::optional<std::string> historyRef;
      if (ref && findRef(refs, *ref) != nullptr) historyRef = ref;
      history = detail::readHistoryPage(*this, path, historyRef, 0, std::nullopt, token);
    }

    auto operation = detail::currentOperation(*this, path, token);

    const bool autoPullDisabled =
        detail::line(*this, path, {"config", "--local", "--bool", "--get", "vell.autoPullDisabled"}, {0, 1}, token) ==
        "true";

    const std::string stashText =
        detail::line(*this, path, {"rev-list", "--walk-reflogs", "--count", "refs/stash"}, {0, 128}, token);
    const std::int64_t stashCount = GitParser::integer(trimWhitespace(stashText)).value_or(0);

    bool automaticFetchOnly = false;
    std::optional<UpstreamDifference> difference;
    if (current.branch && !current.objectId.empty()) {
      const GitRef* local = findRef(refs, "refs/heads/" + *current.branch);
      if (local != nullptr && local->upstreamRef && local->upstreamRef->starts_with("refs/remotes/")) {
        automaticFetchOnly = detail::needsFetchOnly(*this, path, *current.branch, token);
        if (const GitRef* upstream = findRef(refs, *local->upstreamRef)) {
          difference = detail::upstreamDifference(*this, path, current.objectId, upstream->oid, upstream->name, token);
        }
      }
    }

    return RepositorySnapshot{.root = path,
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
