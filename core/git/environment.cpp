// The repository environment report: one gated pass of queries, nothing changes. Git commands, all
// read-only:
//   rev-parse --path-format=absolute --git-common-dir         the common git directory
//   rev-parse --absolute-git-dir                              this worktree's git directory
//   symbolic-ref --quiet HEAD, rev-parse --verify HEAD        the current branch
//   remote, remote get-url [--push] -- <name>                 the remotes (remotes.cpp)
//   config --local --bool --get vell.autoPullDisabled         the automatic-pull switch
//   for-each-ref ... <branch ref> (and status, before the first commit)   the tracked remote ref
//   config --local --bool --get branch.<b>.vellFetchOnly, log -g ...      the reset protection
//   rev-parse --path-format=absolute --git-path info/exclude  the exclude file
//   rev-parse --path-format=absolute --git-path hooks         the hooks directory
//   config --show-origin --get commit.gpgsign, config --get core.autocrlf, config --get core.ignorecase
// The hooks directory is only listed, and each entry's kind read; no hook runs. Paths that git prints
// stay bytes (canonicalised), so a directory whose name is not UTF-8 is still the one that exists.
#include <algorithm>
#include <system_error>

#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/history.hpp"
#include "core/git/messages.hpp"
#include "core/git/remotes.hpp"
#include "core/model/ref_names.hpp"
#include "core/platform/directory_walk.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

std::string gitPath(const detail::CheckedRoot& root, std::vector<std::string> arguments) {
  return canonicalPath(detail::rawLine(root, arguments, accept::success));
}

// The names in `hooksPath` that git would run: not a ".sample", not hidden, an executable regular file
// (links followed, as git follows them). A directory that cannot be listed has none.
std::vector<std::string> activeHooks(const std::string& hooksPath) {
  std::vector<std::string> names;
  try {
    const OpenedDirectory directory = openDirectoryForWalk(hooksPath);
    DirectoryReader reader;
    reader.start(directory.fd.get(), hooksPath);
    while (const auto entry = reader.next()) {
      const std::string_view name = entry->name;
      if (name.starts_with('.') || name.ends_with(".sample")) continue;
      if (isExecutableFile(hooksPath + "/" + std::string(name))) names.emplace_back(name);
    }
  } catch (const std::system_error&) {
    // Missing, not a directory, no permission: the report goes on without hooks.
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A setting as git printed it; `unset` when it printed nothing.
std::string setting(const detail::CheckedRoot& root, std::vector<std::string> arguments, std::string_view unset) {
  std::string value = detail::line(root, arguments, accept::keyUnset);
  return value.empty() ? std::string(unset) : value;
}

std::string replacedTabs(const std::string& text, std::string_view with) {
  std::string replaced;
  for (const char c : text) {
    if (c == '\t') {
      replaced += with;
    } else {
      replaced += c;
    }
  }
  return replaced;
}

}  // namespace

RepositoryEnvironmentInfo GitService::repositoryEnvironment(const std::string& root, std::stop_token token) {
  return gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    std::string commonDirectory = gitPath(checked, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    const std::string gitDirectory = gitPath(checked, {"rev-parse", "--absolute-git-dir"});
    std::optional<std::string> currentBranch = detail::head(checked).branch;
    std::vector<GitRemote> remotes = detail::readRemotes(checked);
    const bool autoPullDisabled =
        detail::line(checked, {"config", "--local", "--bool", "--get", "vell.autoPullDisabled"}, accept::keyUnset) ==
        "true";

    std::optional<std::string> trackedUpstream;
    bool resetProtectionActive = false;
    if (currentBranch) {
      const auto tracked = detail::trackedRemoteRef(checked, std::string(kBranchRefPrefix) + *currentBranch);
      if (tracked && tracked->starts_with(kRemoteRefPrefix)) trackedUpstream = tracked->substr(kRemoteRefPrefix.size());
      resetProtectionActive = detail::needsFetchOnly(checked, *currentBranch);
    }

    std::string gitignorePath = (root.ends_with('/') ? root : root + "/") + ".gitignore";
    std::string excludePath = gitPath(checked, {"rev-parse", "--path-format=absolute", "--git-path", "info/exclude"});
    std::string hooksPath = gitPath(checked, {"rev-parse", "--path-format=absolute", "--git-path", "hooks"});
    std::vector<std::string> hooks = activeHooks(hooksPath);

    std::string commitGpgSign = replacedTabs(
        setting(checked, {"config", "--show-origin", "--get", "commit.gpgsign"}, detail::messages::kGpgSignUnset),
        detail::messages::kOriginSeparator);
    std::string coreAutoCRLF = setting(checked, {"config", "--get", "core.autocrlf"}, detail::messages::kConfigUnset);
    std::string coreIgnoreCase =
        setting(checked, {"config", "--get", "core.ignorecase"}, detail::messages::kConfigUnset);

    const bool gitignoreExists = pathExists(gitignorePath);
    const bool excludeExists = pathExists(excludePath);
    return RepositoryEnvironmentInfo{
        .root = root,
        .commonDirectory = commonDirectory,
        .isLinkedWorktree = gitDirectory != commonDirectory,
        .remotes = std::move(remotes),
        .autoPullDisabled = autoPullDisabled,
        .currentBranch = std::move(currentBranch),
        .trackedUpstream = std::move(trackedUpstream),
        .resetProtectionActive = resetProtectionActive,
        .gitignorePath = std::move(gitignorePath),
        .gitignoreExists = gitignoreExists,
        .excludePath = std::move(excludePath),
        .excludeExists = excludeExists,
        .hooksPath = std::move(hooksPath),
        .activeHooks = std::move(hooks),
        .commitGpgSign = std::move(commitGpgSign),
        .coreAutoCRLF = std::move(coreAutoCRLF),
        .coreIgnoreCase = std::move(coreIgnoreCase),
    };
  });
}

}  // namespace vell
