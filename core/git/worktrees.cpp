// Worktrees: adding a linked worktree on a new branch, and the details of one worktree. Git commands:
//   check-ref-format --branch <name>                         the new branch's name (read-only)
//   worktree add -b <name> -- <destination> <start point>    the branch and the worktree, in one
//                                                            command; git refuses an existing branch
//                                                            or a destination that is not empty
//   rev-parse --git-path config.lock                         right before the addition (read-only)
//   rev-parse --path-format=absolute --git-common-dir, --absolute-git-dir, --git-path index
//                                                            where the worktree's git files lie (read-only)
//   --no-optional-locks status --porcelain=v1 -z --untracked-files=all
//                                                            the changes, without git's optional index
//                                                            refresh, so no index.lock is taken for a read
// The destination stands after "--" and the start point is "HEAD" or a full ref name checked to begin
// with "refs/"; the name was judged by check-ref-format before it reaches -b.
#include "core/git/branch_checks.hpp"
#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

constexpr double kWorktreeAddTimeout = 120.0;

}  // namespace

void GitService::createWorktree(const std::string& root, const WorktreeCreation& request, std::stop_token token) {
  gate_.perform(token, [&] {
    // Without the HEAD the client saw there is nothing to compare: git runs in `root` as given, from
    // whatever HEAD is now.
    const detail::CheckedRoot checked = request.expectedHead
                                            ? detail::validate(commandLine_, root, request.expectedHead, token)
                                            : detail::uncheckedRoot(commandLine_, root, token);
    if (request.expectedHead) detail::requireCurrentBranch(checked, request.expectedBranch);
    detail::requireBranchName(checked, request.name);
    const std::string destination = expandTilde(request.destination);
    if (!destination.starts_with('/')) throw VellError(detail::messages::kWorktreeDestinationNotAbsolute);
    std::string startPoint = "HEAD";
    if (request.from) {
      detail::validateRef(*request.from);
      startPoint = *request.from;
    }
    // The new branch may take tracking keys (branch.autoSetupMerge); with config.lock held git would
    // make the branch and then give up before the worktree.
    detail::requireNoConfigLock(checked);
    detail::command(checked, GitCommand{.arguments = {"worktree", "add", "-b", request.name, "--", destination,
                                                      std::move(startPoint)},
                                        .timeout = kWorktreeAddTimeout});
  });
}

WorktreeDetails GitService::worktreeDetails(const std::string& root, const std::string& commonDirectory,
                                            std::stop_token token) {
  return gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    // Paths stay git's bytes: a git directory whose name is not UTF-8 must still be the one compared.
    const Bytes common = canonicalPath(
        detail::rawLine(checked, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, accept::success));
    if (common != canonicalPath(commonDirectory)) throw VellError(detail::messages::kWorktreeOfOtherRepository);
    Bytes gitDirectory = detail::rawLine(checked, {"rev-parse", "--absolute-git-dir"}, accept::success);
    Bytes indexPath =
        detail::rawLine(checked, {"rev-parse", "--path-format=absolute", "--git-path", "index"}, accept::success);
    detail::Head current = detail::head(checked);
    const CommandResult status = detail::command(
        checked,
        GitCommand{.arguments = {"--no-optional-locks", "status", "--porcelain=v1", "-z", "--untracked-files=all"}});
    std::optional<GitOperation> operation = detail::currentOperation(checked);
    const bool isLinked = canonicalPath(gitDirectory) != common;
    return WorktreeDetails{.gitDirectory = std::move(gitDirectory),
                           .indexPath = std::move(indexPath),
                           .isLinked = isLinked,
                           .branch = std::move(current.branch),
                           .head = std::move(current.objectId),
                           .changes = GitParser::status(status.output),
                           .operation = operation};
  });
}

}  // namespace vell
