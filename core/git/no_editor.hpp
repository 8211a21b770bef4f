// The extra environment of the git runs that may conclude a commit (merge, rebase, revert,
// cherry-pick and their continuation): GIT_EDITOR=/usr/bin/true, so that git takes the message it
// prepared and never waits for an editor, whatever the user's configuration names. Internal to core/git.
#pragma once

#include <map>
#include <string>

namespace vell::detail {

inline const std::map<std::string, std::string>& noEditor() {
  static const std::map<std::string, std::string> environment{{"GIT_EDITOR", "/usr/bin/true"}};
  return environment;
}

// The time-out of a merge, rebase, revert or cherry-pick and of continuing, aborting or skipping one.
inline constexpr double kHistoryOperationTimeout = 180.0;

}  // namespace vell::detail
