// The namespaces of git's refs that the library reads names from, and the branch of a symbolic ref.
// Pure, never throws beyond allocation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vell {

inline constexpr std::string_view kBranchRefPrefix = "refs/heads/";
inline constexpr std::string_view kRemoteRefPrefix = "refs/remotes/";

// The short branch name of a full ref name under refs/heads/ (the target of a symbolic HEAD, a
// worktree's "branch" value); absent for any other name.
inline std::optional<std::string> branchOfSymbolicRef(std::string_view fullName) {
  if (!fullName.starts_with(kBranchRefPrefix)) return std::nullopt;
  return std::string(fullName.substr(kBranchRefPrefix.size()));
}

// The full ref name of a local branch's short name.
inline std::string branchRef(std::string_view branch) { return std::string(kBranchRefPrefix) + std::string(branch); }

}  // namespace vell
