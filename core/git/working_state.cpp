// The captured working state and the idle guard. Git commands, all read-only:
//   status --porcelain=v1 -z --untracked-files=all --ignore-submodules=none   every changed path
//   ls-files --stage -z                                                       the index entries
//   rev-parse --absolute-git-dir                                              where index.lock lives
// plus the reads of head() and currentOperation(). The capture's root check is validate(), which made
// the checked root it is given. Nothing here writes, waits for or removes a lock:
// the index lock is only tested for existence.
#include <unordered_set>

#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/platform/paths.hpp"

namespace vell::detail {

WorkingState workingState(const CheckedRoot& root) {
  Head current = head(root);
  Bytes status = command(root, GitCommand{.arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all",
                                                        "--ignore-submodules=none"}})
                     .output;
  Bytes index = command(root, GitCommand{.arguments = {"ls-files", "--stage", "-z"}}).output;

  // Fingerprints are taken below the normalised top level: the containment test compares resolved
  // parents with it, so a root spelled through a link would otherwise put every path "outside".
  std::map<std::string, std::string> contents;
  for (const FileChange& change : GitParser::status(status)) {
    for (const std::string& path : change.paths()) {
      if (!contents.contains(path)) contents.emplace(path, contentFingerprint(root.topLevel(), path, root.token()));
    }
  }
  return WorkingState{.head = std::move(current.objectId),
                      .branch = std::move(current.branch),
                      .status = std::move(status),
                      .index = std::move(index),
                      .contents = std::move(contents)};
}

void requireIdle(const CheckedRoot& root, const WorkingState& state) {
  if (currentOperation(root)) throw VellError(messages::kOperationInProgress);
  for (const FileChange& change : GitParser::status(state.status)) {
    if (change.conflicted()) throw VellError(messages::kOperationInProgress);
  }
  // The git directory stays the bytes git printed: a decoded copy of a name that is not UTF-8 names
  // another directory, and an existing lock would go unseen.
  const Bytes gitDirectory = rawLine(root, {"rev-parse", "--absolute-git-dir"}, accept::success);
  if (pathExists(gitDirectory + "/index.lock")) throw VellError(messages::kIndexLocked);
}

}  // namespace vell::detail
