// The quick remote actions: one gated git run each for fetch, push and stash, and a fast-forward-only
// pull of the current branch. Git commands:
//   fetch --all                                   every remote's configured refspecs; moves
//                                                 remote-tracking refs only
//   push                                          git's own defaults (push.default, the upstream);
//                                                 git's refusal text is the error
//   rev-parse --git-path HEAD.lock --git-path refs/heads/<branch>.lock
//                                                 read-only; before the stash and the pull (below)
//   stash push -m "Vell: saved local changes"     no pathspec, so the literal-pathspec prefix changes
//                                                 nothing
// plus, for the pull, the context reader and the manual pull's body (pull_context.cpp, pull.cpp).
//
// A held HEAD.lock or lock of the current branch makes `stash push` fail only after it has saved the
// changes and reset the worktree, and a fast-forward fail after it has rewritten the index and the
// worktree: both are refused before anything runs that changes something. The root is used as given
// (no root check): each action is a plain git run in that directory.
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"

namespace vell {

namespace {

constexpr double kRemoteActionTimeout = 180.0;

std::vector<std::string> plainArguments(RemoteAction action) {
  switch (action) {
    case RemoteAction::fetch:
      return {"fetch", "--all"};
    case RemoteAction::push:
      return {"push"};
    case RemoteAction::stash:
    case RemoteAction::pull:
      break;
  }
  return {"stash", "push", "-m", "Vell: saved local changes"};
}

}  // namespace

void GitService::remote(const std::string& root, RemoteAction action, std::stop_token token) {
  if (action != RemoteAction::pull) {
    gate_.perform(token, [&] {
      const detail::CheckedRoot checked = detail::uncheckedRoot(commandLine_, root, token);
      if (action == RemoteAction::stash) detail::requireNoRefLocks(checked, detail::head(checked).branch);
      detail::command(checked, GitCommand{.arguments = plainArguments(action), .timeout = kRemoteActionTimeout});
    });
    return;
  }

  // The gate is free between the context read and the pull: the body's checks see what others did.
  const PullContext context = gate_.perform(token, [&] { return readPullContext(root, false, token); });
  const PullOptions options{.remote = context.defaultRemote(),
                            .branch = context.defaultBranch(),
                            .strategy = PullStrategy::fastForward,
                            .prune = false,
                            .fetchTags = true,
                            .autoStash = false};
  gate_.perform(token, [&] {
    detail::requireNoRefLocks(detail::uncheckedRoot(commandLine_, root, token), context.branch());
    pullBody(context, options, token);
  });
}

}  // namespace vell
