// Reset preparation, and reset, revert and cherry-pick of a history commit. Git commands:
//   symbolic-ref --quiet HEAD, rev-parse --verify HEAD, rev-parse --absolute-git-dir   HEAD, branch and
//                                        the operation in progress (read-only)
//   rev-parse --verify <oid>^{commit}    the commit still exists (read-only; the id is checked to be
//                                        lower-case hexadecimal first, so it is never an option)
//   status, ls-files --stage             the captures (read-only), before every check and once more
//                                        right before the reset
//   ls-files --others --ignored, ls-tree -r   what a hard reset would overwrite (read-only)
//   rev-parse --git-path ...             a held HEAD or branch lock refuses first (read-only)
//   -c core.logAllRefUpdates=true reset --soft|--mixed|--hard [--no-recurse-submodules] <oid>
//                                        the reset, with its reflog entry forced on and without a reflog
//                                        action of its own, so that the entry reads "reset: moving to"
//                                        and protects the branch even when the mark cannot be written
//   config --local branch.<name>.vellFetchOnly true   the mark after a reset (best effort)
//   revert|cherry-pick --no-edit [--mainline <N>] <oid>   with GIT_EDITOR=/usr/bin/true, on a clean tree
// A revert or cherry-pick that stops on conflicts stays in progress for resolveOperation(). Nothing
// is retried or undone.
#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/git/no_editor.hpp"
#include "core/git/path_sets.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"

namespace vell {

namespace {

namespace messages = detail::messages;

constexpr double kResetTimeout = 120.0;

bool onBranch(const std::optional<std::string>& branch, const std::optional<std::string>& expected) {
  return branch && expected && *branch == *expected;
}

// The branch HEAD is on, which must be the expected one; the commit still exists; nothing in progress.
std::string checkShared(const detail::CheckedRoot& root, const Commit& target,
                        const std::optional<std::string>& expectedBranch) {
  std::optional<std::string> branch = detail::head(root).branch;
  if (!onBranch(branch, expectedBranch)) throw VellError(messages::kBranchChangedOrDetached);
  if (detail::currentOperation(root)) throw VellError(messages::kFinishOperationFirst);
  if (detail::line(root, {"rev-parse", "--verify", target.oid + "^{commit}"}, accept::success) != target.oid) {
    throw VellError(messages::kCommitUnavailable);
  }
  return std::move(*branch);
}

// An untracked or ignored path that the target's tree would overwrite, as listed.
std::optional<std::string> hardResetCollision(const detail::CheckedRoot& root, const WorkingState& state,
                                              const std::string& target, detail::CaseSensitivity sensitivity) {
  const std::vector<std::string> unprotected = detail::untrackedAndIgnoredPaths(root, state);
  if (unprotected.empty()) return std::nullopt;  // nothing to protect: the tree is not listed
  return detail::pathCollision(unprotected, detail::treePaths(root, target), sensitivity);
}

std::vector<std::string> resetArguments(ResetMode mode, const std::string& oid) {
  std::vector<std::string> arguments{"-c", "core.logAllRefUpdates=true", "reset", "--" + std::string(rawValue(mode))};
  if (mode == ResetMode::hard) arguments.emplace_back("--no-recurse-submodules");
  arguments.push_back(oid);
  return arguments;
}

// "--mainline" and the parent number for a merge commit; nothing for an ordinary one.
std::vector<std::string> mainlineArguments(const Commit& target, const std::optional<std::int64_t>& mainline) {
  const auto parents = static_cast<std::int64_t>(target.parents.size());
  if (parents < 2) {
    if (mainline) throw VellError(messages::kMainlineNotNeeded);
    return {};
  }
  if (!mainline || *mainline < 1 || *mainline > parents) throw VellError(messages::kMainlineRequired);
  return {"--mainline", std::to_string(*mainline)};
}

}  // namespace

ResetContext GitService::prepareReset(const std::string& path, const Commit& target, const std::string& expectedHead,
                                      const std::string& expectedBranch, std::stop_token token) {
  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    WorkingState first = detail::workingState(root);
    if (first.head != expectedHead || first.branch != expectedBranch) {
      throw VellError(messages::kResetPrepareHeadChanged);
    }
    detail::requireIdle(root, first);
    std::int64_t tracked = 0;
    for (const FileChange& change : GitParser::status(first.status)) {
      if (!change.untracked()) ++tracked;
    }
    if (detail::recapture(root) != first) throw VellError(messages::kResetPrepareCaptureChanged);
    return ResetContext(path, target.oid, tracked, std::move(first));
  });
}

void GitService::commitAction(const std::string& path, const Commit& target, const CommitActionRequest& request,
                              std::stop_token token) {
  if (!detail::isObjectId(target.oid, detail::HexCase::lower)) throw VellError(messages::kCommitIdInvalid);
  gated(path, request.expectedHead, token, [&](const detail::CheckedRoot& root) {
    const std::string branch = checkShared(root, target, request.expectedBranch);

    if (request.action == CommitAction::reset) {
      const WorkingState state = detail::recapture(root);
      if (state.head != request.expectedHead || !onBranch(state.branch, request.expectedBranch)) {
        throw VellError(messages::kResetHeadChanged);
      }
      if (const auto& context = request.resetContext) {
        if (context->root() != path || context->targetOID() != target.oid || context->state() != state) {
          throw VellError(messages::kResetContextChanged);
        }
      }
      detail::requireIdle(root, state);
      if (request.resetMode == ResetMode::hard) {
        const detail::CaseSensitivity sensitivity = detail::volumeCaseSensitivity(options_, root);
        if (const auto collision = hardResetCollision(root, state, target.oid, sensitivity)) {
          throw VellError(messages::hardResetWouldOverwrite(*collision));
        }
      }
      detail::requireNoRefLocks(root, branch);
      if (detail::recapture(root) != state) throw VellError(messages::kResetChangedBeforeRun);
      detail::command(root,
                      GitCommand{.arguments = resetArguments(request.resetMode, target.oid), .timeout = kResetTimeout});
      detail::rememberManualReset(root, branch);
      return;
    }

    const std::string_view action = rawValue(request.action);
    const CommandResult status =
        detail::command(root, GitCommand{.arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all"}});
    if (!status.output.empty()) throw VellError(messages::commitActionNotClean(action));
    std::vector<std::string> arguments{std::string(action), "--no-edit"};
    for (std::string& word : mainlineArguments(target, request.mainline)) arguments.push_back(std::move(word));
    arguments.push_back(target.oid);
    detail::requireNoRefLocks(root, branch);
    detail::command(root, GitCommand{.arguments = std::move(arguments),
                                     .timeout = detail::kHistoryOperationTimeout,
                                     .environment = detail::noEditor()});
  });
}

}  // namespace vell
