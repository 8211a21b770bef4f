// GitArguments: the one builder of a git command's own arguments (what follows the command line's fixed
// prefix). It knows git's two separators:
//   "--"                 ends the revisions and options; what follows is paths only (paths()).
//   "--end-of-options"   put once before the first value that came from a caller (value()), so that a
//                        value beginning with "-" is read as a revision or name, never as an option.
// git 2.39 takes "--end-of-options" in rev-parse, log, rev-list, merge-base, ls-tree, for-each-ref,
// branch, update-ref, diff, cat-file and stash, but not in check-ref-format, checkout, or after a
// revision in reset: there a caller's value goes through unseparatedValue(), which refuses one that
// begins with "-" before anything runs.
//
//   GitArguments arguments{"rev-list", "--count"};
//   arguments.value(branch).paths({});            // rev-list --count --end-of-options <branch> --
//   detail::command(root, GitCommand{.arguments = std::move(arguments).build()});
//
// withPathspecsOnInput() puts a list of paths on git's standard input instead of its command line,
// where Linux's limit on arguments and environment (about 2 MiB) would keep a large selection from
// starting at all. Pure; throws VellError as each call says.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_command_line.hpp"

namespace vell {

class GitArguments {
 public:
  // The subcommand and the library's own fixed options.
  GitArguments(std::initializer_list<std::string_view> words);

  // More of the library's own words: options, and revisions or names it has checked or read from git.
  GitArguments& add(std::string word);
  GitArguments& add(const std::vector<std::string>& words);

  // A value from a caller, after "--end-of-options" (added once, before the first such value).
  GitArguments& value(std::string value);

  // A value from a caller for a command that takes no "--end-of-options": refused with VellError
  // `refusal` when it begins with "-".
  GitArguments& unseparatedValue(std::string value, std::string_view refusal);

  // "--" and then `paths` (none: "--" alone, so that no revision is ever read as a path). Nothing may
  // follow.
  GitArguments& paths(const std::vector<std::string>& paths);

  [[nodiscard]] std::vector<std::string> build() const { return words_; }

 private:
  std::vector<std::string> words_;
  bool optionsEnded_ = false;
  bool pathsGiven_ = false;
};

// `command` (its arguments without "--") with its paths on standard input: "--pathspec-from-file=-" and
// "--pathspec-file-nul" are appended to its arguments, and each path followed by a NUL byte is its input; the paths are
// read literally (the fixed "--literal-pathspecs" stays on). Refuses ("文件路径无效。") an empty list, for which git
// would read no pathspec at all and act on everything ("add --all" would stage the whole worktree), and a path that
// holds a NUL byte.
GitCommand withPathspecsOnInput(GitCommand command, const std::vector<std::string>& paths);

}  // namespace vell
