// The pull context: what a pull works on, read before it and checked again while it runs. Git commands,
// all read-only:
//   symbolic-ref / rev-parse (head)      HEAD's branch; a detached HEAD cannot be pulled
//   remote                               the remotes, in git's order
//   config --get branch.<b>.remote       the tracked remote; a name beginning with "-" is refused so
//   config --get branch.<b>.merge        that it can never reach a later command as an option
//   for-each-ref (trackedRemoteRef)      the remote-tracking ref that mirrors the tracked branch
//   check-ref-format <merge ref>         git's own rules for the ref that a fetch will name
// plus two captures of the working state around the idle guard: a tree that changes while the context
// is read is refused rather than described half-way.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/git/history.hpp"
#include "core/git/messages.hpp"
#include "core/git/pull.hpp"
#include "core/model/error.hpp"
#include "core/model/ref_names.hpp"

namespace vell {

namespace messages = detail::messages;

namespace detail {

PulledSource pullSource(const CheckedRoot& root, const std::string& branch) {
  std::vector<std::string> remotes = splitDropEmpty(line(root, {"remote"}, accept::success), '\n');
  const std::string remote = line(root, {"config", "--get", "branch." + branch + ".remote"}, accept::keyUnset);
  const std::string merge = line(root, {"config", "--get", "branch." + branch + ".merge"}, accept::keyUnset);
  const bool listed = std::find(remotes.begin(), remotes.end(), remote) != remotes.end();
  if (!listed || remote.starts_with('-') || !merge.starts_with(kBranchRefPrefix)) {
    throw VellError(messages::pullNoUpstream(branch));
  }
  std::optional<std::string> tracking = trackedRemoteRef(root, branchRef(branch));
  if (!tracking) throw VellError(messages::pullNoUpstream(branch));
  // The merge ref begins with "refs/heads/": git cannot read it as an option.
  command(root, GitCommand{.arguments = {"check-ref-format", merge}});
  return PulledSource{.remotes = std::move(remotes),
                      .source = PullSource{.remote = remote, .branchRef = merge, .trackingRef = std::move(*tracking)}};
}

void validatePullSource(const CheckedRoot& root, const PullContext& context) {
  if (pullSource(root, context.branch()).source != context.source()) {
    throw VellError(messages::kPullSourceChanged);
  }
}

}  // namespace detail

PullContext GitService::preparePull(const std::string& root, std::stop_token token) {
  return gate_.perform(token, [&] { return readPullContext(root, false, token); });
}

PullContext GitService::readPullContext(const std::string& path, bool automatic, std::stop_token token) {
  const detail::CheckedRoot root = detail::uncheckedRoot(commandLine_, path, std::move(token));
  const detail::Head current = detail::head(root);
  if (!current.branch) throw VellError(messages::kPullDetachedHead);
  const std::string& branch = *current.branch;
  detail::PulledSource pulled = detail::pullSource(root, branch);

  WorkingState first = detail::workingState(root);
  if (first.branch != branch) throw VellError(messages::kPullBranchChanged);
  detail::requireIdle(root, first);
  if (automatic && (first.head.empty() || !first.status.empty())) {
    throw VellError(messages::kPullAutomaticSkipped);
  }
  if (detail::workingState(root) != first) throw VellError(messages::kPullTreeChanging);
  return PullContext(path, branch, std::move(pulled.remotes), std::move(pulled.source), std::move(first));
}

}  // namespace vell
