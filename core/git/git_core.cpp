// The command core of GitService. Git commands, all read-only:
//   rev-parse --show-toplevel       the worktree's top level (repository)
//   symbolic-ref --quiet HEAD       the current branch (head)
//   rev-parse --verify HEAD         HEAD's object id; status 128 before the first commit (head)
// Every run gets the fixed prefix of gitArguments(): the pathspec mode, then "-C" and the root, so git
// acts on the given worktree whatever the current directory is, and paths are never read as patterns
// unless an operation asks for that.
#include "core/git/git_core.hpp"

#include <algorithm>

#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"
#include "core/platform/paths.hpp"

namespace vell::detail {

namespace {

constexpr std::string_view kBranchPrefix = "refs/heads/";

}  // namespace

CommandResult command(const GitService& service, const std::string& root, const GitCommand& request,
                      std::stop_token token) {
  return service.commandLine().run(root, request, std::move(token));
}

std::string line(const GitService& service, const std::string& root, const std::vector<std::string>& arguments,
                 AcceptedStatuses accepted, std::stop_token token) {
  CommandResult result =
      command(service, root, GitCommand{.arguments = arguments, .accepted = accepted}, std::move(token));
  Bytes& output = result.output;
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return decodeUtf8Lenient(output);
}

std::string repository(const GitService& service, const std::string& path, bool requireExactRoot,
                       std::stop_token token) {
  const std::string normalised = canonicalPath(path);
  const std::string output = line(service, normalised, {"rev-parse", "--show-toplevel"}, {0}, std::move(token));
  if (output.empty()) throw VellError(std::string(messages::kNotRepository));
  std::string topLevel = canonicalPath(output);
  if (requireExactRoot && topLevel != normalised) {
    throw VellError(std::string(messages::kNotRepositoryRoot) + normalised);
  }
  return topLevel;
}

Head head(const GitService& service, const std::string& root, std::stop_token token) {
  const std::string symbolic = line(service, root, {"symbolic-ref", "--quiet", "HEAD"}, {0, 1}, token);
  std::optional<std::string> branch;
  if (symbolic.starts_with(kBranchPrefix)) branch = symbolic.substr(kBranchPrefix.size());
  std::string objectId = line(service, root, {"rev-parse", "--verify", "HEAD"}, {0, 128}, token);
  if (!branch && objectId.empty()) throw VellError(std::string(messages::kHeadUnreadable));
  return Head{.objectId = std::move(objectId), .branch = std::move(branch)};
}

void validate(const GitService& service, const std::string& root, const std::optional<std::string>& expectedHead,
              std::stop_token token) {
  const std::string topLevel = repository(service, root, false, token);
  // The root as given, without tilde expansion: a root that only names the worktree through "~" is
  // not the path the caller saw, so it must not pass.
  if (topLevel != resolvePath(root)) throw VellError(std::string(messages::kRootChanged));
  if (expectedHead && head(service, root, token).objectId != *expectedHead) {
    throw VellError(std::string(messages::kHeadChanged));
  }
}

}  // namespace vell::detail
