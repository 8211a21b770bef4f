// CheckoutContext: what a checkout was prepared against, handed to the client to choose a resolution
// and back to the checkout. Only GitService builds one (private constructor, read-only accessors), so a
// context always holds a capture the service made. No equality; copyable; thread-safe as a value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/records.hpp"
#include "core/model/working_state.hpp"

namespace vell {

class GitService;

class CheckoutContext {
 public:
  // The worktree root exactly as the client gave it (and as git names its top level).
  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  // HEAD at capture time; empty on a branch without a commit.
  [[nodiscard]] const std::string& head() const noexcept { return head_; }
  // The current branch's short name; absent when HEAD is detached.
  [[nodiscard]] const std::optional<std::string>& branch() const noexcept { return branch_; }
  // The local branch to switch to.
  [[nodiscard]] const GitRef& target() const noexcept { return target_; }
  // The capture's status entries in listing order, untracked ones included.
  [[nodiscard]] const std::vector<FileChange>& changes() const noexcept { return changes_; }
  // Another worktree of the repository that has the target checked out; the own root never counts.
  [[nodiscard]] const std::optional<Worktree>& occupiedBy() const noexcept { return occupiedBy_; }
  // The capture that every later step compares the repository with.
  [[nodiscard]] const WorkingState& state() const noexcept { return state_; }

  // The target is the current branch (byte for byte); never on a detached HEAD.
  [[nodiscard]] bool isCurrentBranch() const noexcept { return branch_ && *branch_ == target_.name; }

 private:
  friend class GitService;

  CheckoutContext(std::string root, GitRef target, std::vector<FileChange> changes, std::optional<Worktree> occupiedBy,
                  WorkingState state)
      : root_(std::move(root)),
        head_(state.head),
        branch_(state.branch),
        target_(std::move(target)),
        changes_(std::move(changes)),
        occupiedBy_(std::move(occupiedBy)),
        state_(std::move(state)) {}

  std::string root_;
  std::string head_;
  std::optional<std::string> branch_;
  GitRef target_;
  std::vector<FileChange> changes_;
  std::optional<Worktree> occupiedBy_;
  WorkingState state_;
};

}  // namespace vell
