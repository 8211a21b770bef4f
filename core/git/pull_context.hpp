// PullContext: what a pull was prepared against (the current branch, the remote branch it tracks, the
// remotes and a capture of the worktree), shown to the client and handed back to perform the pull. Only
// GitService builds one (private constructor, read-only accessors), so a context always holds a capture
// the service made. No equality; copyable; thread-safe as a value.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/model/pull_records.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/working_state.hpp"

namespace vell {

class GitService;
namespace detail {
struct GitAccess;
}

class PullContext {
 public:
  // The worktree root exactly as the caller gave it.
  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  // HEAD at capture time; empty on a branch without a commit.
  [[nodiscard]] const std::string& head() const noexcept { return head_; }
  // The current branch's short name.
  [[nodiscard]] const std::string& branch() const noexcept { return branch_; }
  // Every remote of the repository, in git's order.
  [[nodiscard]] const std::vector<std::string>& remotes() const noexcept { return remotes_; }
  // The tracked remote branch.
  [[nodiscard]] const PullSource& source() const noexcept { return source_; }
  // The capture that every later step compares the repository with.
  [[nodiscard]] const WorkingState& state() const noexcept { return state_; }

  [[nodiscard]] const std::string& defaultRemote() const noexcept { return source_.remote; }
  // The branch ref with its "refs/heads/" dropped by length (the reader made sure it is there).
  [[nodiscard]] std::string defaultBranch() const { return dropPrefix(source_.branchRef, kBranchRefPrefix.size()); }
  // The tracking ref with its "refs/remotes/" dropped by length: "origin/main"; messages name it so.
  [[nodiscard]] std::string upstreamName() const { return dropPrefix(source_.trackingRef, kRemoteRefPrefix.size()); }
  // Any staged, unstaged, untracked or conflicted entry (ignored files are not listed).
  [[nodiscard]] bool hasChanges() const noexcept { return !state_.status.empty(); }

 private:
  friend class GitService;
  friend struct detail::GitAccess;

  PullContext(std::string root, std::string branch, std::vector<std::string> remotes, PullSource source,
              WorkingState state)
      : root_(std::move(root)),
        head_(state.head),
        branch_(std::move(branch)),
        remotes_(std::move(remotes)),
        source_(std::move(source)),
        state_(std::move(state)) {}

  static std::string dropPrefix(const std::string& text, std::size_t count) {
    return count < text.size() ? text.substr(count) : std::string();
  }

  std::string root_;
  std::string head_;
  std::string branch_;
  std::vector<std::string> remotes_;
  PullSource source_;
  WorkingState state_;
};

}  // namespace vell
