// The operation in progress, the fetch-only decision and the upstream difference. Git commands, all
// read-only:
//   rev-parse --absolute-git-dir                                     the worktree's own git directory
//   config --local --bool --get branch.<name>.vellFetchOnly          the explicit setting
//   log -g -1 --format=%gs --grep-reflog=^reset: moving to  <ref> --  a recorded reset of the branch
//   rev-list --left-right --count <local>...<upstream> --            the two counts
// Every revision argument is followed by "--", so git never reads one as a path.
#include <array>
#include <utility>

#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/ref_names.hpp"
#include "core/platform/paths.hpp"

namespace vell::detail {

namespace {

// First found wins, in this order: a rebase that stops while it replays a merge leaves MERGE_HEAD
// beside its own directory, and it is still the rebase that must be continued or aborted.
constexpr std::array<std::pair<std::string_view, GitOperation>, 5> kMarkers{{
    {"/rebase-merge", GitOperation::rebase},
    {"/rebase-apply", GitOperation::rebase},
    {"/MERGE_HEAD", GitOperation::merge},
    {"/REVERT_HEAD", GitOperation::revert},
    {"/CHERRY_PICK_HEAD", GitOperation::cherryPick},
}};

}  // namespace

std::optional<GitOperation> currentOperation(const CheckedRoot& root) {
  // Bytes as git printed them, so that a git directory whose name is not UTF-8 is the one tested.
  const Bytes gitDirectory = rawLine(root, {"rev-parse", "--absolute-git-dir"}, accept::success);
  for (const auto& [marker, operation] : kMarkers) {
    if (pathExists(gitDirectory + std::string(marker))) return operation;
  }
  return std::nullopt;
}

bool needsFetchOnly(const CheckedRoot& root, const std::string& branch) {
  const std::string setting =
      line(root, {"config", "--local", "--bool", "--get", "branch." + branch + ".vellFetchOnly"}, accept::keyUnset);
  if (setting == "true") return true;
  if (setting == "false") return false;
  const std::string reset = line(root,
                                 GitArguments{"log", "-g", "-1", "--format=%gs", "--grep-reflog=^reset: moving to "}
                                     .add(branchRef(branch))
                                     .paths({})
                                     .build(),
                                 accept::success);
  return !reset.empty();
}

std::optional<UpstreamDifference> upstreamDifference(const CheckedRoot& root, const std::string& localOID,
                                                     const std::string& upstreamOID, const std::string& name) {
  const std::string output = line(
      root, GitArguments{"rev-list", "--left-right", "--count"}.add(localOID + "..." + upstreamOID).paths({}).build(),
      accept::noSuchRef);
  const auto counts = GitParser::leftRightCounts(output);
  if (!counts) return std::nullopt;
  return UpstreamDifference{.name = name, .localOnly = counts->left, .upstreamOnly = counts->right};
}

}  // namespace vell::detail
