// The choices of the history operations: how another commit is brought into the current branch
// (BranchAction), the reset modes (ResetMode) and what to do with a history commit (CommitAction). The
// context that a prepared reset hands to the client is built by the service and lives beside it
// (core/git/reset_context.hpp).
//
// Enumerations with raw values (core/model/raw_value.hpp). Pure, thread-safe.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/model/raw_value.hpp"

namespace vell {

// How another commit is brought into the current branch.
enum class BranchAction { merge, rebase };

template <>
struct RawValues<BranchAction> {
  static constexpr std::array<std::pair<BranchAction, std::string_view>, 2> table{{
      {BranchAction::merge, "merge"},
      {BranchAction::rebase, "rebase"},
  }};
};

enum class ResetMode { soft, mixed, hard };

template <>
struct RawValues<ResetMode> {
  static constexpr bool listsAllCases = true;
  static constexpr std::array<std::pair<ResetMode, std::string_view>, 3> table{{
      {ResetMode::soft, "soft"},
      {ResetMode::mixed, "mixed"},
      {ResetMode::hard, "hard"},
  }};
};

// What to do with a history commit.
enum class CommitAction { reset, revert, cherryPick };

template <>
struct RawValues<CommitAction> {
  static constexpr std::array<std::pair<CommitAction, std::string_view>, 3> table{{
      {CommitAction::reset, "reset"},
      {CommitAction::revert, "revert"},
      {CommitAction::cherryPick, "cherry-pick"},
  }};
};

}  // namespace vell
