// The captured working state and the idle guard. Git commands, all read-only:
//   status --porcelain=v1 -z --untracked-files=all --ignore-submodules=none   every changed path
//   ls-files --stage -z                                                       the index entries
//   rev-parse --absolute-git-dir                                              where index.lock lives
// plus the reads of head() and currentOperation(). Nothing here writes, waits for or removes a lock:
// the index lock is only tested for existence.
#include <unordered_set>

#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/platform/paths.hpp"

namespace vell::detail {

WorkingState workingState(const GitService& service, const std::string& root, std::stop_token token) {
  const std::string topLevel = repository(service, root, false, token);
  if (topLevel != resolvePath(root)) throw VellError(std::string(messages::kRootChanged));
  Head current = head(service, root, token);
  Bytes status = command(service, root,
                         GitCommand{.arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all",
                                                  "--ignore-submodules=none"}},
                         token)
                     .output;
  Bytes index = command(service, root, GitCommand{.arguments = {"ls-files", "--stage", "-z"}}, token).output;

  // Fingerprints are taken below the normalised top level: the containment test compares resolved
  // parents with it, so a root spelled through a link would otherwise put every path "outside".
  std::map<std::string, std::string> contents;
  for (const FileChange& change : GitParser::status(status)) {
    for (const std::string& path : change.paths()) {
      if (!contents.contains(path)) contents.emplace(path, contentFingerprint(topLevel, path, token));
    }
  }
  return WorkingState{.head = std::move(current.objectId),
                      .branch = std::move(current.branch),
                      .status = std::move(status),
                      .index = std::move(index),
                      .contents = std::move(contents)};
}

void requireIdle(const GitService& service, const std::string& root, const WorkingState& state, std::stop_token token) {
  if (currentOperation(service, root, token)) throw VellError(std::string(messages::kOperationInProgress));
  for (const FileChange& change : GitParser::status(state.status)) {
    if (change.conflicted()) throw VellError(std::string(messages::kOperationInProgress));
  }
  const std::string gitDirectory = line(service, root, {"rev-parse", "--absolute-git-dir"}, {0}, token);
  if (pathExists(gitDirectory + "/index.lock")) throw VellError(std::string(messages::kIndexLocked));
}

}  // namespace vell::detail
