// PullContext: what a pull was prepared against (the current branch, the remote branch it tracks, the
// remotes and a capture of the worktree), shown to the client and handed back to perform the pull.
// PullDivergence: a fetch after which both sides have commits of their own; PullResult: what a
// fetch-and-integrate step did. Only GitService builds a context or a divergence (private
// constructors, read-only accessors), so each holds what the service read. No equality; copyable;
// thread-safe as values.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/pull_records.hpp"
#include "core/model/read_model.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/working_state.hpp"

namespace vell {

class GitService;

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

class PullDivergence {
 public:
  // The context of the pull that diverged, unchanged.
  [[nodiscard]] const PullContext& context() const noexcept { return context_; }
  // The upstream's short name and the commits only on each side.
  [[nodiscard]] const UpstreamDifference& difference() const noexcept { return difference_; }
  // The fetched commit.
  [[nodiscard]] const std::string& upstreamOID() const noexcept { return upstreamOID_; }

 private:
  friend class GitService;

  PullDivergence(PullContext context, UpstreamDifference difference, std::string upstreamOID)
      : context_(std::move(context)), difference_(std::move(difference)), upstreamOID_(std::move(upstreamOID)) {}

  PullContext context_;
  UpstreamDifference difference_;
  std::string upstreamOID_;
};

// The fetched commit was integrated.
struct PullIntegrated {
  std::optional<std::string> stash;  // the automatic stash the integration made and kept; absent when none
};
// There was nothing to integrate.
struct PullUpToDate {};
// Nothing was changed; a PullDivergence says the caller must choose merge or rebase.
using PullResult = std::variant<PullIntegrated, PullDivergence, PullUpToDate>;

}  // namespace vell
