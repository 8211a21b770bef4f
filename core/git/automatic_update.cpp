// The automatic update and the upstream pull: a fetch of the tracked branch and at most a
// fast-forward (the automatic update), or the fast-forward decision handed back to the client (the
// upstream pull). Git commands, besides the context reader's and the fetch's (pull_context.cpp,
// fetch.cpp) and the fast-forward decision's (pull.cpp):
//   symbolic-ref / rev-parse (head)                   HEAD and its branch, against what the client saw
//   config --local --bool --get branch.<b>.vellFetchOnly, log -g ... (needsFetchOnly)
//                                                     whether the branch may only be fetched
//   config --local branch.<b>.vellFetchOnly true      the mark, best effort, for such a branch
//   rev-parse --git-path HEAD.lock ...                the ref locks, before the fetch
//   status / ls-files (working state)                 the captures around the fetch
// A branch that may only be fetched is never moved: its path ends with the fetch. On the other path
// every change is refused before the fetch unless the tree is exactly the context's and idle, and a
// held HEAD.lock or branch lock is refused there too: a fast-forward that cannot move the branch has
// already rewritten the index and the worktree when it fails.
#include <string>
#include <variant>

#include "core/git/gated.hpp"
#include "core/git/messages.hpp"
#include "core/git/path_sets.hpp"
#include "core/git/pull.hpp"
#include "core/model/error.hpp"

namespace vell {

namespace messages = detail::messages;

namespace {

// The checks around the fetch that both operations share: the tree, the idle guard, the ref locks and
// the tracked source before it, the tree, the source and the idle guard again after it. `root` has
// just passed the root check. The fetched commit.
std::string fetchUnchanged(const detail::CheckedRoot& root, const PullContext& context,
                           detail::FetchSettings settings) {
  if (detail::workingState(root) != context.state()) throw VellError(messages::kPullStateChanged);
  detail::requireIdle(root, context.state());
  detail::requireNoRefLocks(root, context.branch());
  detail::validatePullSource(root, context);
  std::string fetched = detail::fetchUpstream(root, context.source(), settings);
  if (detail::recapture(root) != context.state()) throw VellError(messages::kPullChangedDuringFetch);
  detail::validatePullSource(root, context);
  detail::requireIdle(root, context.state());
  return fetched;
}

}  // namespace

AutomaticUpdate GitService::automaticPull(const std::string& path, const std::string& expectedHead,
                                          const std::string& expectedBranch, std::stop_token token) {
  return gated(path, expectedHead, token, [&](const detail::CheckedRoot& root) {
    const detail::Head current = detail::head(root);
    if (current.objectId != expectedHead || current.branch != expectedBranch) {
      throw VellError(messages::kAutomaticUpdateStopped);
    }

    // A branch reset by hand only follows its upstream's tracking ref; local changes do not matter.
    if (detail::needsFetchOnly(root, expectedBranch)) {
      const detail::PulledSource pulled = detail::pullSource(root, expectedBranch);
      detail::rememberManualReset(root, expectedBranch);
      detail::fetchUpstream(root, pulled.source, {.tags = false, .prune = false, .automatic = true});
      return AutomaticUpdate::fetch;
    }

    const PullContext context = readPullContext(path, true, token);
    if (context.head() != expectedHead || context.branch() != expectedBranch) {
      throw VellError(messages::kAutomaticPullStopped);
    }
    const detail::CheckedRoot checked = detail::validate(root, std::nullopt);
    const std::string fetched = fetchUnchanged(checked, context, {.tags = true, .prune = false, .automatic = true});
    // The mark may have been written while the fetch ran.
    if (detail::needsFetchOnly(checked, context.branch())) {
      detail::rememberManualReset(checked, context.branch());
      return AutomaticUpdate::fetch;
    }
    if (std::holds_alternative<PullDivergence>(fastForward(checked, context, fetched, false))) {
      throw VellError(messages::automaticPullDiverged(context.upstreamName()));
    }
    return AutomaticUpdate::pull;
  });
}

PullResult GitService::pullFromUpstream(const PullContext& context, bool autoStash, bool prune, std::stop_token token) {
  return gated(context.root(), std::nullopt, token, [&](const detail::CheckedRoot& root) {
    const std::string fetched = fetchUnchanged(root, context, {.tags = true, .prune = prune, .automatic = false});
    return fastForward(root, context, fetched, autoStash);
  });
}

}  // namespace vell
