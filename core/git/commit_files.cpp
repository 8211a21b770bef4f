// The files and diffs of a history commit, against its first parent (a root commit against nothing).
// Not gated and without the root check: history commits do not change, and both calls only read.
// Git commands, read-only:
//   diff-tree --root --no-commit-id --name-status -r -z -M [<first parent>] <commit> --
//   diff --no-color --no-ext-diff --no-textconv <first parent> <commit> -- <path> [<original path>]
//   show --format= --no-color --no-ext-diff --no-textconv <commit> -- <path> [<original path>]   (root)
// The object ids are checked first: git would take a text beginning with "-" in their place as an
// option ("--output=<file>" writes that file). No external diff program or text conversion runs.
#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

// The commit's id and its first parent's, when it has one, both checked.
std::vector<std::string> commitSides(const Commit& commit) {
  std::vector<std::string> sides;
  if (!commit.parents.empty()) sides.push_back(commit.parents.front());
  sides.push_back(commit.oid);
  for (const std::string& id : sides) {
    if (!detail::isObjectId(id)) throw VellError(detail::messages::kCommitIdInvalid);
  }
  return sides;
}

}  // namespace

std::vector<FileChange> GitService::commitFiles(const std::string& root, const Commit& commit, std::stop_token token) {
  GitArguments arguments{"diff-tree", "--root", "--no-commit-id", "--name-status", "-r", "-z", "-M"};
  arguments.add(commitSides(commit)).paths({});
  const detail::CheckedRoot asGiven = detail::uncheckedRoot(commandLine_, root, std::move(token));
  return GitParser::nameStatus(detail::command(asGiven, GitCommand{.arguments = arguments.build()}).output);
}

std::string GitService::commitDiff(const std::string& root, const Commit& commit, const FileChange& file,
                                   std::stop_token token) {
  const std::vector<std::string> sides = commitSides(commit);
  GitArguments arguments = sides.size() == 2 ? GitArguments{"diff"} : GitArguments{"show", "--format="};
  arguments.add({"--no-color", "--no-ext-diff", "--no-textconv"}).add(sides).paths(file.paths());
  const detail::CheckedRoot asGiven = detail::uncheckedRoot(commandLine_, root, std::move(token));
  return decodeUtf8Lenient(detail::command(asGiven, GitCommand{.arguments = arguments.build()}).output);
}

}  // namespace vell
