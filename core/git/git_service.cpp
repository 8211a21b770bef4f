// GitService itself, its root check and its one gated operation of the command core, worktreeRevision.
// They run rev-parse --show-toplevel, symbolic-ref --quiet HEAD and rev-parse --verify HEAD, all
// read-only.
#include "core/git/git_service.hpp"

#include "core/git/git_core.hpp"

namespace vell {

GitService::GitService(std::string executable, ProcessRunner runner, GitServiceOptions options)
    : commandLine_(std::move(executable), std::move(runner)), options_(std::move(options)) {}

std::string GitService::repository(const std::string& path, RootRequirement requirement, std::stop_token token) const {
  return detail::repository(commandLine_, path, requirement, std::move(token));
}

WorktreeRevision GitService::worktreeRevision(const std::string& path, std::stop_token token) {
  return gate_.perform(token, [&] {
    const detail::CheckedRoot root = detail::exactRoot(commandLine_, path, token);
    detail::Head current = detail::head(root);
    return WorktreeRevision{
        .root = root.given(), .branch = std::move(current.branch), .head = std::move(current.objectId)};
  });
}

}  // namespace vell
