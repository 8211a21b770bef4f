// The details of one worktree that the worktree view shows beside the snapshot's list (WorktreeDetails).
//
// A plain value built with designated initializers (every field, in declaration order), compared field
// by field as core/model/record.hpp does: paths, names and object ids byte for byte. Pure, no I/O,
// thread-safe as a value.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/read_model.hpp"
#include "core/model/records.hpp"

namespace vell {

// Facts about one worktree of a repository.
struct WorktreeDetails {
  std::string gitDirectory;               // absolute path of the worktree's own git directory
  std::string indexPath;                  // absolute path of its index file
  bool isLinked;                          // its git directory is not the common directory
  std::optional<std::string> branch;      // absent when detached
  std::string head;                       // empty when unborn
  std::vector<FileChange> changes;        // changed and untracked paths
  std::optional<GitOperation> operation;  // the operation in progress in it, if any

  [[nodiscard]] auto fields() const {
    return std::tie(gitDirectory, indexPath, isLinked, branch, head, changes, operation);
  }
};

}  // namespace vell
