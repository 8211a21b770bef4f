// flock(LOCK_EX|LOCK_NB) in a loop; EWOULDBLOCK means "held elsewhere, wait and try again".
#include "core/platform/file_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "core/platform/errno_error.hpp"

namespace vell {

LockWait lockFileExclusive(int fd, std::stop_token token) {
  std::mutex mutex;
  std::condition_variable_any sleeper;
  for (;;) {
    if (token.stop_requested()) return LockWait::stopped;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockWait::locked;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) detail::throwErrno(error, "flock");
    std::unique_lock lock(mutex);
    sleeper.wait_for(lock, token, lockPollInterval, [] { return false; });
  }
}

void unlockFile(int fd) noexcept { ::flock(fd, LOCK_UN); }

}  // namespace vell
