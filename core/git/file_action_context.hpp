// FileActionContext: the files a user chose for a file action and the working state at that moment,
// handed to the client and back to the action. Only GitService builds one (private constructor,
// read-only accessors), so a context always holds a capture the service made and at least one file.
// No equality; copyable; thread-safe as a value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/records.hpp"
#include "core/model/working_state.hpp"

namespace vell {

class GitService;

class FileActionContext {
 public:
  // The worktree root as given to the preparation.
  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  // HEAD of the capture; empty before the first commit.
  [[nodiscard]] const std::string& head() const noexcept { return state_.head; }
  // The current branch of the capture; absent when HEAD is detached.
  [[nodiscard]] const std::optional<std::string>& branch() const noexcept { return state_.branch; }
  // The selection in the order given; never empty.
  [[nodiscard]] const std::vector<FileChange>& files() const noexcept { return files_; }
  // The first file of the selection (the one the trash moves).
  [[nodiscard]] const FileChange& file() const noexcept { return files_.front(); }
  // The working state captured when the action was prepared.
  [[nodiscard]] const WorkingState& state() const noexcept { return state_; }

 private:
  friend class GitService;

  // `files` is not empty: the preparations refuse an empty selection.
  FileActionContext(std::string root, std::vector<FileChange> files, WorkingState state)
      : root_(std::move(root)), files_(std::move(files)), state_(std::move(state)) {}

  std::string root_;
  std::vector<FileChange> files_;
  WorkingState state_;
};

}  // namespace vell
