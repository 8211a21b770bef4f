/*
 * Derives from a change's status letters and original path which actions apply and which paths
 * they touch.
 */
#include "core/model/file_action_records.hpp"

#include "core/model/messages.hpp"

namespace vell {

std::string_view label(FileAction action) noexcept {
  switch (action) {
    case FileAction::discardUnstaged:
      return messages::kFileActionDiscardUnstaged;
    case FileAction::discardAll:
      return messages::kFileActionDiscardAll;
    case FileAction::untrack:
      return messages::kFileActionUntrack;
    case FileAction::trash:
      return messages::kFileActionTrash;
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return {};
}

bool applies(FileAction action, const FileChange& change, bool hasHead) noexcept {
  if (change.conflicted()) return false;
  switch (action) {
    case FileAction::discardUnstaged:
      return !change.untracked() && change.working != U' ';
    case FileAction::discardAll:
      return hasHead && !change.untracked();
    case FileAction::untrack:
      return !change.untracked();
    case FileAction::trash:
      return change.untracked();
  }
  return false;
}

std::vector<std::string> actionPaths(const FileChange& change) {
  // A copy is tested before originalPath, which it has too: path b from a gives {b} for 'C' but
  // {b, a} for 'R'.
  if (change.index == U'C' || change.working == U'C' || !change.originalPath) return {change.path};
  return {change.path, *change.originalPath};
}

}  // namespace vell
