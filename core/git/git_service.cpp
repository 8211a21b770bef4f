// GitService itself and its one gated operation of the command core, worktreeRevision. It runs
// rev-parse --show-toplevel, symbolic-ref --quiet HEAD and rev-parse --verify HEAD, all read-only.
#include "core/git/git_service.hpp"

#include "core/git/git_core.hpp"

namespace vell {

GitService::GitService(std::string executable, ProcessRunner runner)
    : commandLine_(std::move(executable), std::move(runner)) {}

WorktreeRevision GitService::worktreeRevision(const std::string& path, std::stop_token token) {
  return gate_.perform(token, [&] {
    std::string root = detail::repository(*this, path, true, token);
    detail::Head current = detail::head(*this, root, token);
    return WorktreeRevision{
        .root = std::move(root), .branch = std::move(current.branch), .head = std::move(current.objectId)};
  });
}

}  // namespace vell
