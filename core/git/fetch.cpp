// The fetch of the tracked branch, shared by every pull flow. Git commands:
//   config --get-all remote.<remote>.fetch   the remote's own refspecs, read only when pruning
//   fetch --atomic --no-recurse-submodules --no-prune-tags --[no-]prune --[no-]tags --refmap= --
//         <remote> +<branch ref>:<tracking ref> [<configured branch refspecs>]
//                                            one run that updates every ref together or none; the
//                                            empty refmap keeps git from updating other tracking refs,
//                                            "--" keeps the remote from being read as an option
//   rev-parse --verify FETCH_HEAD^{commit}    what the fetch reports as fetched
//   rev-parse --verify <tracking ref>^{commit}   what the tracking ref holds now
// Only a commit that both name is handed on: a ref moved by someone else between the fetch and the
// integration is never integrated by mistake.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/git/pull.hpp"
#include "core/model/error.hpp"
#include "core/model/ref_names.hpp"

namespace vell::detail {

namespace {

constexpr double kFetchTimeout = 180.0;

// A negative refspec, or one that maps branches to remote-tracking refs; tags, notes and refspecs
// without a destination are left out, so pruning never reaches past the remote's branches.
bool qualifiesForPrune(const std::string& refspec) {
  if (refspec.starts_with('^')) return true;
  const std::size_t forced = refspec.find_first_not_of('+');
  if (forced == std::string::npos) return false;
  const std::vector<std::string> sides = splitDropEmpty(refspec.substr(forced), ':');
  return sides.size() == 2 && sides[0].starts_with(kBranchRefPrefix) && sides[1].starts_with(kRemoteRefPrefix);
}

std::string commitOf(const CheckedRoot& root, const std::string& revision, AcceptedStatuses accepted) {
  return line(root, {"rev-parse", "--verify", revision + "^{commit}"}, accepted);
}

}  // namespace

std::vector<std::string> splitDropEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::vector<std::string> fetchArguments(const PullSource& source, FetchSettings settings,
                                        const std::vector<std::string>& configured) {
  std::vector<std::string> refspecs{"+" + source.branchRef + ":" + source.trackingRef};
  if (settings.prune) {
    for (const std::string& refspec : configured) {
      if (qualifiesForPrune(refspec) && std::find(refspecs.begin(), refspecs.end(), refspec) == refspecs.end()) {
        refspecs.push_back(refspec);
      }
    }
  }
  std::vector<std::string> arguments{"fetch",
                                     "--atomic",
                                     "--no-recurse-submodules",
                                     "--no-prune-tags",
                                     settings.prune ? "--prune" : "--no-prune",
                                     settings.tags ? "--tags" : "--no-tags",
                                     "--refmap=",
                                     "--",
                                     source.remote};
  arguments.insert(arguments.end(), refspecs.begin(), refspecs.end());
  return arguments;
}

std::string fetchUpstream(const CheckedRoot& root, const PullSource& source, FetchSettings settings) {
  std::vector<std::string> configured;
  if (settings.prune) {
    configured = splitDropEmpty(
        line(root, {"config", "--get-all", "remote." + source.remote + ".fetch"}, accept::keyUnset), '\n');
  }
  std::map<std::string, std::string> environment;
  if (settings.automatic) {
    environment = {{"GIT_TERMINAL_PROMPT", "0"},
                   {"GIT_ASKPASS", "/usr/bin/false"},
                   {"SSH_ASKPASS_REQUIRE", "never"},
                   {"GCM_INTERACTIVE", "Never"}};
  }
  command(root, GitCommand{.arguments = fetchArguments(source, settings, configured),
                           .timeout = kFetchTimeout,
                           .environment = std::move(environment)});

  const std::string fetched = commitOf(root, "FETCH_HEAD", accept::success);
  if (commitOf(root, source.trackingRef, accept::success) != fetched) {
    throw VellError(messages::kFetchTargetMismatch);
  }
  return fetched;
}

void validateFetchedTarget(const CheckedRoot& root, const PullContext& context, const std::string& oid) {
  validatePullSource(root, context);
  if (commitOf(root, context.source().trackingRef, accept::noSuchRef) != oid) {
    throw VellError(messages::kFetchTargetMoved);
  }
}

}  // namespace vell::detail
