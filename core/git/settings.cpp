// The repository and branch settings: one gated call, one git command that writes the repository's
// own configuration.
//   config --local vell.autoPullDisabled true             automatic pull off
//   config --local --unset-all vell.autoPullDisabled      back on; status 5 (the key was not set) is success
//   config --local branch.<branch>.vellFetchOnly false    the reset protection cleared: written false, not
//                                                         removed, so that the reflog's reset entry no
//                                                         longer counts
//   branch --set-upstream-to <upstream> -- <branch>       the upstream set
//   branch --unset-upstream -- <branch>                   the upstream removed
// Before the change only the root check runs. git refuses what it does not accept (a branch or upstream
// that does not exist) and then changes nothing; nothing is retried.
#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"

namespace vell {

namespace {

// `config --unset-all`: status 5 is "the key was not set".
constexpr AcceptedStatuses kKeyWasUnset{0, 5};

void requireBranchName(const std::string& branch) {
  if (branch.empty()) throw VellError(detail::messages::kNotOnLocalBranch);
}

}  // namespace

void GitService::setRepositoryAutoPullDisabled(const std::string& root, bool disabled, std::stop_token token) {
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    if (disabled) {
      detail::command(checked, GitCommand{.arguments = {"config", "--local", "vell.autoPullDisabled", "true"}});
    } else {
      detail::command(checked, GitCommand{.arguments = {"config", "--local", "--unset-all", "vell.autoPullDisabled"},
                                          .accepted = kKeyWasUnset});
    }
  });
}

void GitService::clearResetProtection(const std::string& root, const std::string& branch, std::stop_token token) {
  requireBranchName(branch);
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    detail::command(checked,
                    GitCommand{.arguments = {"config", "--local", "branch." + branch + ".vellFetchOnly", "false"}});
  });
}

void GitService::setBranchUpstream(const std::string& root, const std::string& branch,
                                   const std::optional<std::string>& upstream, std::stop_token token) {
  requireBranchName(branch);
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    std::vector<std::string> arguments = {"branch"};
    if (upstream && !upstream->empty()) {
      arguments.insert(arguments.end(), {"--set-upstream-to", *upstream});
    } else {
      arguments.emplace_back("--unset-upstream");
    }
    arguments.insert(arguments.end(), {"--", branch});
    detail::command(checked, GitCommand{.arguments = std::move(arguments)});
  });
}

}  // namespace vell
