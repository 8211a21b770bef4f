// The values the pull operations exchange with the client: what an automatic update did
// (AutomaticUpdate), how a diverged branch is integrated (PullStrategy), the remote branch the current
// branch tracks (PullSource) and the client's choices for a manual pull (PullOptions). The context that a
// prepared pull hands to the client is built by the service and lives beside it
// (core/git/pull_context.hpp).
//
// Plain values, never stored or encoded. Only PullSource has equality and hashing, byte for byte (the
// names git holds). Pure, thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/model/raw_value.hpp"
#include "core/model/record.hpp"

namespace vell {

enum class AutomaticUpdate {
  fetch,  // only the tracked branch was fetched; the current branch was not touched
  pull,   // fetched, and the current branch was up to date or fast-forwarded
};

enum class PullStrategy { fastForward, merge, rebase };

template <>
struct RawValues<PullStrategy> {
  static constexpr bool listsAllCases = true;
  static constexpr std::array<std::pair<PullStrategy, std::string_view>, 3> table{{
      {PullStrategy::fastForward, "fastForward"},
      {PullStrategy::merge, "merge"},
      {PullStrategy::rebase, "rebase"},
  }};
};

// The caption the client shows for a strategy.
std::string_view label(PullStrategy strategy);

struct PullSource {
  std::string remote;       // branch.<name>.remote
  std::string branchRef;    // branch.<name>.merge; begins with "refs/heads/"
  std::string trackingRef;  // the local remote-tracking ref that mirrors it; begins with "refs/remotes/"

  [[nodiscard]] auto fields() const { return std::tie(remote, branchRef, trackingRef); }
};

// The client's choices for a manual pull; remote and branch must be the context's defaults. Every
// field is required (no defaults).
struct PullOptions {
  std::string remote;     // the remote the client expects
  std::string branch;     // the short name of the remote branch the client expects
  PullStrategy strategy;  // how to integrate diverged branches
  bool prune;             // prune that remote's stale remote-tracking refs during the fetch
  bool fetchTags;         // fetch tags with the branch
  bool autoStash;         // allow local changes, kept in an automatic stash around the integration
};

}  // namespace vell

VELL_RECORD_HASH(vell::PullSource);
