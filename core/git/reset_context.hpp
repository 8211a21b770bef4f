// ResetContext: what a reset was prepared against, handed to the client for confirmation and back to
// the reset. Only GitService builds one (private constructor, read-only accessors), so a context always
// holds a capture the service made. No equality; copyable; thread-safe as a value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/model/working_state.hpp"

namespace vell {

class GitService;

class ResetContext {
 public:
  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  [[nodiscard]] const std::string& targetOID() const noexcept { return targetOID_; }
  // Changed paths other than untracked ones.
  [[nodiscard]] std::int64_t trackedChangeCount() const noexcept { return trackedChangeCount_; }
  // The working state captured when the reset was prepared.
  [[nodiscard]] const WorkingState& state() const noexcept { return state_; }

 private:
  friend class GitService;

  ResetContext(std::string root, std::string targetOID, std::int64_t trackedChangeCount, WorkingState state)
      : root_(std::move(root)),
        targetOID_(std::move(targetOID)),
        trackedChangeCount_(trackedChangeCount),
        state_(std::move(state)) {}

  std::string root_;
  std::string targetOID_;
  std::int64_t trackedChangeCount_;
  WorkingState state_;
};

}  // namespace vell
