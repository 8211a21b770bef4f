// Merge or rebase of a chosen ref into the current branch, and the end of an operation in progress.
// Git commands:
//   symbolic-ref --quiet HEAD, rev-parse --verify HEAD   HEAD and branch (read-only)
//   rev-parse --verify <full ref name>                   the target still where the client saw it
//                                                        (read-only; a full name begins with "refs/",
//                                                        so it is never read as an option)
//   merge --no-edit -- <full ref name>, rebase -- <full ref name>   the change itself
//   rev-parse --absolute-git-dir                         where the operation's markers live (read-only)
//   rev-parse --git-path ...                             a held HEAD or branch lock refuses first: git
//                                                        would change index and worktree, then fail to
//                                                        move the ref (read-only)
//   commit --no-edit, merge --abort, rebase|revert|cherry-pick --continue|--abort|--skip   the end
// Every changing run has GIT_EDITOR=/usr/bin/true, so git never waits for an editor whatever the
// user's configuration says, and takes the message it prepared. Conflicts are never resolved here:
// git's state stays in the repository, reported by currentOperation() and ended only by
// resolveOperation(). Nothing is retried or undone.
#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/git/no_editor.hpp"
#include "core/model/error.hpp"

namespace vell {

namespace {

namespace messages = detail::messages;

// The arguments that end `operation` as `resolution` says; refuses what cannot be skipped.
std::vector<std::string> resolutionArguments(GitOperation operation, GitService::OperationResolution resolution) {
  if (resolution.abort && resolution.skip) throw VellError(messages::kOperationCannotSkip);
  if (operation == GitOperation::merge) {
    if (resolution.skip) throw VellError(messages::kOperationCannotSkip);
    if (resolution.abort) return {"merge", "--abort"};
    return {"commit", "--no-edit"};
  }
  const char* flag = resolution.abort ? "--abort" : resolution.skip ? "--skip" : "--continue";
  return {std::string(rawValue(operation)), flag};
}

}  // namespace

void GitService::branchAction(const std::string& root, const GitRef& target, BranchAction action,
                              const std::string& expectedHead, const std::optional<std::string>& expectedBranch,
                              std::stop_token token) {
  detail::validateRef(target.fullName);
  gated(root, expectedHead, token, [&](const detail::CheckedRoot& checked) {
    const detail::Head current = detail::head(checked);
    if (!current.branch || !expectedBranch || *current.branch != *expectedBranch) {
      throw VellError(messages::kBranchChangedOrDetached);
    }
    if (detail::line(checked, {"rev-parse", "--verify", target.fullName}, accept::success) != target.oid) {
      throw VellError(messages::kChosenRefMoved);
    }
    detail::requireNoRefLocks(checked, current.branch);
    // After "--" the full name is a name, never an option.
    std::vector<std::string> words = action == BranchAction::merge
                                         ? std::vector<std::string>{"merge", "--no-edit", "--", target.fullName}
                                         : std::vector<std::string>{"rebase", "--", target.fullName};
    detail::command(checked, GitCommand{.arguments = std::move(words),
                                        .timeout = detail::kHistoryOperationTimeout,
                                        .environment = detail::noEditor()});
  });
}

void GitService::resolveOperation(const std::string& root, GitOperation operation, OperationResolution resolution,
                                  std::stop_token token) {
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    if (detail::currentOperation(checked) != operation) throw VellError(messages::kOperationStateChanged);
    std::vector<std::string> arguments = resolutionArguments(operation, resolution);
    detail::requireNoRefLocks(checked, detail::head(checked).branch);
    detail::command(checked, GitCommand{.arguments = std::move(arguments),
                                        .timeout = detail::kHistoryOperationTimeout,
                                        .environment = detail::noEditor()});
  });
}

}  // namespace vell
