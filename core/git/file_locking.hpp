// Internal to core/git: the exclusive flock of a file that an operation edits itself (the ignore
// rules), waited for under the gate without ever blocking a stop. A lock held elsewhere is waited for
// as long as it lasts and never broken; a stop request ends the wait with CancellationError, the
// library's error for it (the platform's wait only reports that it stopped). Blocking; throws
// std::system_error for a descriptor that cannot be locked.
#pragma once

#include <stop_token>

#include "core/model/error.hpp"
#include "core/platform/file_lock.hpp"

namespace vell::detail {

// Returns holding flock(LOCK_EX) on `fd`; the lock ends when the descriptor closes.
inline void lockExclusively(int fd, const std::stop_token& token) {
  if (lockFileExclusive(fd, token) == LockWait::stopped) throw CancellationError{};
}

}  // namespace vell::detail
