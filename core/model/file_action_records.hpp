// The actions on files of the changes list (FileAction): their labels, when each applies to a change
// and which paths it touches. The context that a prepared file action hands to the client is built by
// the service and lives beside it (core/git/file_action_context.hpp).
//
// Pure, thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/raw_value.hpp"
#include "core/model/records.hpp"

namespace vell {

enum class FileAction { discardUnstaged, discardAll, untrack, trash };

template <>
struct RawValues<FileAction> {
  static constexpr std::array<std::pair<FileAction, std::string_view>, 4> table{{
      {FileAction::discardUnstaged, "discardUnstaged"},
      {FileAction::discardAll, "discardAll"},
      {FileAction::untrack, "untrack"},
      {FileAction::trash, "trash"},
  }};
};

// The text the client shows for the action.
std::string_view label(FileAction action) noexcept;

// Whether `action` is allowed for `change`; `hasHead` tells whether the repository has a commit. A
// conflicted change allows nothing; an untracked one only the trash; discarding unstaged changes needs
// a worktree change; discarding everything needs a HEAD to restore from.
bool applies(FileAction action, const FileChange& change, bool hasHead) noexcept;

// The repository paths an action on `change` touches: only `path` for a copy (its source is not
// touched), `path` and then `originalPath` for a rename, else `path`. Not FileChange::paths(), which
// keeps a copy's source too.
std::vector<std::string> actionPaths(const FileChange& change);

}  // namespace vell
