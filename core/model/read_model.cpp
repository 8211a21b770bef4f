// Derived properties of the read-model records.
#include "core/model/read_model.hpp"

#include "core/model/messages.hpp"
#include "core/model/text.hpp"
#include "core/platform/paths.hpp"

namespace vell {

std::vector<Commit> RepositorySnapshot::commits() const {
  if (!history) return {};
  return history->commits;
}

std::string RepositorySnapshot::branchLabel() const {
  if (branch) return *branch;
  return std::string(messages::kDetachedHeadPrefix) + graphemePrefix(head, 8);
}

std::optional<Worktree> RepositorySnapshot::currentLinkedWorktree() const {
  if (worktrees.size() < 2) return std::nullopt;
  // The listed paths are normalised (links resolved, standardized); the root is the
  // caller's own spelling. Compare like with like, or a linked worktree opened through a symbolic link
  // would pass for the main one. The record's root stays as given.
  const std::string normalizedRoot = resolvePath(root);
  for (auto entry = worktrees.begin() + 1; entry != worktrees.end(); ++entry) {
    if (entry->path == normalizedRoot) return *entry;
  }
  return std::nullopt;
}

std::string RepositorySnapshot::mainRepositoryPath() const {
  if (currentLinkedWorktree()) return worktrees.front().path;
  return root;
}

}  // namespace vell
