// The command core of GitService's operations. Git commands, all read-only:
//   rev-parse --show-toplevel       the worktree's top level (repository)
//   symbolic-ref --quiet HEAD       the current branch (head)
//   rev-parse --verify HEAD         HEAD's object id; status 128 before the first commit (head)
// Every run goes through the command line's fixed prefix: the pathspec mode, the switches that keep a
// read from starting configured programs, then "-C" and the root, so git acts on the given worktree whatever the
// current directory is. The top level stays the bytes that git printed: a directory whose name is not UTF-8 would turn
// into another name once decoded, and the root check would then refuse every such repository.
#include "core/git/git_core.hpp"

#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/text.hpp"
#include "core/platform/paths.hpp"

namespace vell::detail {

Bytes repository(const GitCommandLine& git, const std::string& path, RootRequirement requirement,
                 std::stop_token token) {
  const std::string normalised = canonicalPath(path);
  const CommandResult result =
      git.run(normalised, GitCommand{.arguments = {"rev-parse", "--show-toplevel"}}, std::move(token));
  const Bytes output = withoutFinalLineFeed(result.output);
  if (output.empty()) throw VellError(messages::kNotRepository);
  Bytes topLevel = canonicalPath(output);
  if (requirement == RootRequirement::exactRoot && topLevel != normalised) {
    throw VellError(messages::notRepositoryRoot(decodeUtf8Lenient(normalised)));
  }
  return topLevel;
}

CheckedRoot validate(const GitCommandLine& git, const std::string& root, const std::optional<std::string>& expectedHead,
                     std::stop_token token) {
  Bytes topLevel = repository(git, root, RootRequirement::insideWorktree, token);
  // The root as given, without tilde expansion: a root that only names the worktree through "~" is
  // not the path the caller saw, so it must not pass.
  if (topLevel != resolvePath(root)) throw VellError(messages::kRootChanged);
  CheckedRoot checked(git, root, std::move(topLevel), std::move(token));
  if (expectedHead && head(checked).objectId != *expectedHead) throw VellError(messages::kHeadChanged);
  return checked;
}

CheckedRoot validate(const CheckedRoot& root, const std::optional<std::string>& expectedHead) {
  return validate(root.commandLine(), root.given(), expectedHead, root.token());
}

CheckedRoot exactRoot(const GitCommandLine& git, const std::string& path, std::stop_token token) {
  Bytes topLevel = repository(git, path, RootRequirement::exactRoot, token);
  std::string given = topLevel;
  return CheckedRoot(git, std::move(given), std::move(topLevel), std::move(token));
}

CheckedRoot uncheckedRoot(const GitCommandLine& git, const std::string& path, std::stop_token token) {
  return CheckedRoot(git, path, path, std::move(token));
}

CommandResult command(const CheckedRoot& root, const GitCommand& request) {
  return root.commandLine().run(root.given(), request, root.token());
}

Bytes rawLine(const CheckedRoot& root, const std::vector<std::string>& arguments, AcceptedStatuses accepted) {
  return withoutFinalLineFeed(command(root, GitCommand{.arguments = arguments, .accepted = accepted}).output);
}

std::string line(const CheckedRoot& root, const std::vector<std::string>& arguments, AcceptedStatuses accepted) {
  return decodeUtf8Lenient(rawLine(root, arguments, accepted));
}

Head head(const CheckedRoot& root) {
  std::optional<std::string> branch =
      branchOfSymbolicRef(line(root, {"symbolic-ref", "--quiet", "HEAD"}, accept::notSymbolic));
  std::string objectId = line(root, {"rev-parse", "--verify", "HEAD"}, accept::noSuchRef);
  if (!branch && objectId.empty()) throw VellError(messages::kHeadUnreadable);
  return Head{.objectId = std::move(objectId), .branch = std::move(branch)};
}

}  // namespace vell::detail
