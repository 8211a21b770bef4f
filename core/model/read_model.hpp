// The read model of a repository that the snapshot, history and comparison reads fill and the client
// shows: RepositorySnapshot, CommitHistoryScope, CommitHistoryPage, UpstreamDifference,
// MultiBranchComparison with its BranchSummary, and GitOperation.
//
// Plain values built with designated initializers (every field, in declaration order); equality from
// core/model/record.hpp, names and object ids byte for byte. Derived properties are computed on each
// call. RepositorySnapshot::currentLinkedWorktree() and mainRepositoryPath() normalise the root on the
// file system (links resolved) and so may block briefly on metadata; they never throw for a missing path.
// Thread-safe as values.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/raw_value.hpp"
#include "core/model/record.hpp"
#include "core/model/records.hpp"
#include "core/platform/bytes.hpp"

namespace vell {

// The kind of operation in progress in a worktree.
enum class GitOperation { merge, rebase, revert, cherryPick };

template <>
struct RawValues<GitOperation> {
  static constexpr std::array<std::pair<GitOperation, std::string_view>, 4> table{{
      {GitOperation::merge, "merge"},
      {GitOperation::rebase, "rebase"},
      {GitOperation::revert, "revert"},
      {GitOperation::cherryPick, "cherry-pick"},
  }};
};

// The commit set a history page belongs to, so that a later page can be refused once history changed.
struct CommitHistoryScope {
  std::optional<std::string> ref;  // the full ref name shown; absent for the default history
  Bytes revision;                  // a digest of the resolved history range

  [[nodiscard]] auto fields() const { return std::tie(ref, revision); }
};

struct CommitHistoryPage {
  CommitHistoryScope scope;
  std::vector<Commit> commits;             // in git's order
  std::optional<std::int64_t> nextOffset;  // absent on the last page

  [[nodiscard]] auto fields() const { return std::tie(scope, commits, nextOffset); }
};

// Ahead/behind counts of a branch against its upstream.
struct UpstreamDifference {
  std::string name;           // the upstream's name as the caller gave it
  std::int64_t localOnly;     // commits reachable only from the local side
  std::int64_t upstreamOnly;  // commits reachable only from the upstream side

  [[nodiscard]] auto fields() const { return std::tie(name, localOnly, upstreamOnly); }
};

// Everything the client shows about one worktree at one moment.
struct RepositorySnapshot {
  std::string root;                                      // as the client passed it
  std::string commonDirectory;                           // absolute path of the common git directory
  std::string head;                                      // empty when HEAD is unborn
  std::optional<std::string> branch;                     // absent when detached
  std::vector<Worktree> worktrees;                       // git's order; the first is the main worktree
  std::vector<GitRef> refs;                              // local branches, remote-tracking branches and tags
  std::vector<FileChange> changes;                       // changed and untracked paths
  std::optional<std::string> indexTree;                  // the index's tree id; absent when not taken
  std::optional<CommitHistoryPage> history;              // the first page; absent when there is no history to show
  std::optional<GitOperation> operation;                 // the operation in progress, if any
  std::optional<UpstreamDifference> upstreamDifference;  // absent without a usable upstream
  bool automaticFetchOnly;                               // automatic updates of the branch may only fetch
  bool repositoryAutoPullDisabled;                       // automatic pull is off for the repository
  std::int64_t stashCount;

  // The commits of `history`; empty without history.
  [[nodiscard]] std::vector<Commit> commits() const;
  // `branch`; else "Detached HEAD · " and the first 8 characters of `head` (nothing more when empty).
  [[nodiscard]] std::string branchLabel() const;
  // With two or more worktrees: the first one after the main worktree whose path is the root, both
  // normalised the same way (links resolved, standardized); absent otherwise.
  [[nodiscard]] std::optional<Worktree> currentLinkedWorktree() const;
  // The main worktree's path when the root is a linked worktree; otherwise `root`.
  [[nodiscard]] std::string mainRepositoryPath() const;

  [[nodiscard]] auto fields() const {
    return std::tie(root, commonDirectory, head, branch, worktrees, refs, changes, indexTree, history, operation,
                    upstreamDifference, automaticFetchOnly, repositoryAutoPullDisabled, stashCount);
  }
};

// Several branches compared from their fork points.
struct MultiBranchComparison {
  struct BranchSummary {
    GitRef ref;                               // the compared ref as it came in
    std::int64_t aheadCount;                  // its commits beyond the common base
    std::int64_t elidedCount;                 // how many of those are not among the commits shown
    std::optional<std::string> lastShownOID;  // the oldest commit shown for it, when some were left out

    [[nodiscard]] const std::string& id() const noexcept { return ref.fullName; }
    [[nodiscard]] auto fields() const { return std::tie(ref, aheadCount, elidedCount, lastShownOID); }
  };

  std::vector<BranchSummary> branches;       // one per compared ref, in their order
  std::set<std::string> forkPointOIDs;       // the common base and the pairwise fork points
  std::optional<std::string> commonBaseOID;  // absent when the refs share no base
  std::vector<Commit> commits;               // in display order
  bool isFocused;                            // per-branch windows rather than the whole diverging set
  std::int64_t totalDivergingCount;          // diverging commits of all compared refs together

  [[nodiscard]] auto fields() const {
    return std::tie(branches, forkPointOIDs, commonBaseOID, commits, isFocused, totalDivergingCount);
  }
};

}  // namespace vell
