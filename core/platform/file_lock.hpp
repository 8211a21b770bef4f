// Exclusive flock() locks that a caller can stop waiting for. The wait polls a non-blocking flock every
// 25 ms with a cancellable sleep instead of blocking in the kernel: a blocking flock, taken while a
// caller holds a service-wide gate, could never be cancelled and would stall everyone behind the gate.
// There is no time bound; a lock held elsewhere is waited for and never broken. Blocking; throws
// std::system_error for a failing flock; thread-safe.
#pragma once

#include <chrono>
#include <stop_token>

namespace vell {

enum class LockWait {
  locked,   // the descriptor now holds the exclusive lock
  stopped,  // a stop was requested before the lock could be taken; nothing is locked
};

// The pause between two attempts.
inline constexpr std::chrono::milliseconds lockPollInterval{25};

// Takes flock(LOCK_EX) on the open descriptor, waiting as long as another open file description holds
// a lock on the same file. A token stopped on entry gives `stopped` without trying. The lock lasts
// until unlockFile or until the last descriptor of this open file description closes.
[[nodiscard]] LockWait lockFileExclusive(int fd, std::stop_token token);

// Releases a lock taken by lockFileExclusive; errors are ignored.
void unlockFile(int fd) noexcept;

}  // namespace vell
