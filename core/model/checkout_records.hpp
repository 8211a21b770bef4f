// What the client chooses for the local changes before a checkout (CheckoutResolution) and what the
// checkout reports (CheckoutResult). The prepared context itself is built by the service and lives
// beside it (core/git/checkout_context.hpp).
//
// Plain values without equality, hashing or an encoded form. Thread-safe as values.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace vell {

// Save the local changes in a new stash before switching; with includeUntracked the untracked files
// go into the stash too, else they stay in the worktree.
struct StashResolution {
  bool includeUntracked = false;
};

// Throw the tracked changes away before switching; with trashUntracked the untracked files are moved
// to the Trash, else they stay in the worktree.
struct DiscardResolution {
  bool trashUntracked = false;
};

// Switch only when there are no changes at all.
struct CleanResolution {};

using CheckoutResolution = std::variant<StashResolution, DiscardResolution, CleanResolution>;

struct CheckoutResult {
  std::optional<std::string> stashOID;  // the stash the checkout made; absent when it made none
};

}  // namespace vell
