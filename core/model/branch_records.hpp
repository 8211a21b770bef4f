// What the client shows before deleting a local branch (BranchDeletionCheck).
//
// A plain value built with designated initializers (every field, in declaration order), compared field
// by field as core/model/record.hpp does. Pure, no I/O, thread-safe as a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/model/records.hpp"

namespace vell {

// What the client shows before deleting a local branch. The "against the default branch" and
// "against the upstream" fields are absent when there is nothing to compare with.
struct BranchDeletionCheck {
  GitRef ref;                                // the inspected local branch
  std::optional<std::string> currentBranch;  // absent when detached
  std::optional<std::string> defaultBranch;  // absent when none was found
  bool mergedIntoHead;                       // its commit is contained in HEAD
  std::int64_t unmergedFromHeadCount;        // its commits that HEAD does not contain
  std::optional<bool> mergedIntoDefault;
  std::optional<std::int64_t> unmergedFromDefaultCount;
  std::optional<std::string> upstreamName;  // absent when it has no upstream
  std::optional<bool> mergedIntoUpstream;
  std::optional<std::int64_t> unmergedFromUpstreamCount;

  // mergedIntoUpstream when present, else mergedIntoHead; the default branch never counts.
  [[nodiscard]] bool safeDeleteAllowed() const noexcept { return mergedIntoUpstream.value_or(mergedIntoHead); }

  [[nodiscard]] auto fields() const {
    return std::tie(ref, currentBranch, defaultBranch, mergedIntoHead, unmergedFromHeadCount, mergedIntoDefault,
                    unmergedFromDefaultCount, upstreamName, mergedIntoUpstream, unmergedFromUpstreamCount);
  }
};

}  // namespace vell
