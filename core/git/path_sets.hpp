// Path sets and the reset-protection mark: three private steps of GitService that the gated
// operations changing a worktree share (a hard reset, the automatic update, the file actions). None
// takes the gate: their callers hold it. Paths are repository-relative, "/"-separated and kept as the
// bytes git printed (NUL-separated listings: no quoting, no decoding), so that they compare with
// other listings and reach the files they name. Every run goes through the caller's checked root and
// is stopped by its token. Blocking; internal to core/git.
//
// The volume's case sensitivity for a collision check comes from the service's options, so that a
// test can answer it:
//
//   const auto collision = detail::pathCollision(restorable, existing, detail::volumeCaseSensitivity(options_, root));
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/model/working_state.hpp"

namespace vell::detail {

// The untracked paths of the caller's own capture `state`, in its listing order (each untracked file
// on its own: the capture lists with --untracked-files=all), then every ignored file that
// `ls-files --others --ignored --exclude-standard -z` lists, in git's order. Nothing is sorted or
// de-duplicated. Throws the status parser's VellError for a malformed listing and the command core's
// failure for git's.
std::vector<std::string> untrackedAndIgnoredPaths(const CheckedRoot& root, const WorkingState& state);

// Every file and submodule entry of the tree of `treeish` (an object id or another tree-ish), from
// `ls-tree -r --name-only -z --end-of-options <tree-ish>`; directories themselves are not listed. An
// object that does not exist fails with git's message; a tree-ish that begins with "-" is never read as
// an option.
std::set<std::string> treePaths(const CheckedRoot& root, const std::string& treeish);

// Writes the reset-protection mark, `config --local branch.<branch>.vellFetchOnly true`, for the short
// branch name as given. Never fails: a failed write (a held config.lock, a time-out, a stop, git that
// does not start) leaves the key as it was, and the caller's own success stands.
void rememberManualReset(const CheckedRoot& root, const std::string& branch) noexcept;

// The case sensitivity of the volume that holds the root's top level, as the service's options answer
// it; insensitive when they cannot tell (no answer, or an answer that throws).
CaseSensitivity volumeCaseSensitivity(const GitServiceOptions& options, const CheckedRoot& root) noexcept;

}  // namespace vell::detail
