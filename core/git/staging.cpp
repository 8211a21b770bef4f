// Staging and unstaging: one gated call, one git command that changes the index.
//   add --all                                  stage: the paths' worktree state, deletions and new files too
//   restore --staged                           unstage on a born HEAD: the entries go back to HEAD's
//   rm --cached --ignore-unmatch --quiet       unstage before the first commit: the entries leave the
//                                              index, the worktree files stay; a path not in the index is
//                                              no error; --quiet, because a line per path on standard
//                                              output would fail a large selection after git changed
//                                              the index
// Before the change: the root check and, for unstaging, HEAD (symbolic-ref, rev-parse), both read-only.
// Chosen paths reach git on standard input, NUL-ended, as literal pathspecs: a selection of any size
// fits (the command line has a limit), and a name holding "*" or ":" names only itself. Nothing is
// retried or undone: the index is as git left it.
#include "core/git/gated.hpp"
#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"

namespace vell {

namespace {

// The command that takes the index entries back out of the index's changes: to HEAD's state, or
// out of the index when there is no commit yet.
std::vector<std::string> unstageCommand(const detail::CheckedRoot& root, bool recursive) {
  if (!detail::head(root).objectId.empty()) return {"restore", "--staged"};
  std::vector<std::string> arguments = {"rm"};
  if (recursive) arguments.emplace_back("-r");
  arguments.insert(arguments.end(), {"--cached", "--ignore-unmatch", "--quiet"});
  return arguments;
}

}  // namespace

void GitService::stage(const std::string& root, const std::vector<std::string>& paths, bool staged,
                       std::stop_token token) {
  if (paths.empty()) return;
  for (const std::string& path : paths) detail::validatePath(path);
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    const std::vector<std::string> arguments =
        staged ? std::vector<std::string>{"add", "--all"} : unstageCommand(checked, false);
    detail::command(checked, withPathspecsOnInput(GitCommand{.arguments = arguments}, paths));
  });
}

void GitService::stageAll(const std::string& root, bool staged, std::stop_token token) {
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    std::vector<std::string> arguments = {"add", "--all"};  // no pathspec: the whole worktree
    if (!staged) {
      arguments = unstageCommand(checked, true);
      arguments.insert(arguments.end(), {"--", "."});
    }
    detail::command(checked, GitCommand{.arguments = std::move(arguments)});
  });
}

}  // namespace vell
