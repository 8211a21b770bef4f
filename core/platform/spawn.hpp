// The Linux layer under the process runner: the stream files of one run, spawning a child in its own
// session, waiting for it through a pidfd together with a wake-up event and a deadline, signalling its
// process group, reaping it, and finishing stopped children in the background.
//
// Every descriptor made here is O_CLOEXEC. Calls block only where they say so (waitForExit, reap).
// Failures are std::system_error with errno and a short context. ChildProcess and WakeEvent are
// movable handles; a ChildProcess is used by one thread at a time (callers serialise with their lock);
// WakeEvent::signal may be called from any thread. finishInBackground is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/files.hpp"

namespace vell {

// The three standard streams of one child, as files inside a private directory: "input" holds the
// given bytes and is complete before it carries its name (written under another name, then renamed
// into place; an empty input is created empty under its name, exclusively), "output" and "error" are
// new empty files of mode 0600. Every file is created O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC. The input is
// open for reading; output and error are open for reading and writing, so that the run reads them back
// through the very descriptors the child wrote to.
struct StreamFiles {
  UniqueFd input;
  UniqueFd output;
  UniqueFd error;
};
StreamFiles createStreamFiles(const PrivateDirectory& directory, std::string_view input);

// Removes the stream files and then the directory itself; whatever else the directory holds goes too
// (never following a link). Errors are ignored.
void removeStreamDirectory(const PrivateDirectory& directory) noexcept;

// The first `size` bytes of an open file (fewer if it is shorter), read from offset 0.
Bytes readFromStart(int fd, std::size_t size, const std::string& context);

// The path made absolute against the current directory (lexically; nothing is resolved). Throws when
// the current directory cannot be read and the path is relative.
std::string absolutePath(const std::string& path);

// True for an existing regular file (links followed) that the effective user may execute.
bool isExecutableFile(const std::string& path) noexcept;

// The process's environment as "NAME=value" entries, in order.
std::vector<std::string> processEnvironment();

// A spawned child that has not been reaped yet. Its pid stays reserved until reap(), so signals to it
// or to its group (it leads its own) can never reach a process that reused the id.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(int pid, UniqueFd pidfd) noexcept : pid_(pid), pidfd_(std::move(pidfd)) {}
  // A moved-from child names no process: it must never signal or reap the pid it handed on.
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      pid_ = std::exchange(other.pid_, -1);
      pidfd_ = std::move(other.pidfd_);
    }
    return *this;
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] int pid() const noexcept { return pid_; }
  [[nodiscard]] int pidfd() const noexcept { return pidfd_.get(); }
  [[nodiscard]] bool valid() const noexcept { return pid_ > 0; }

  // True while the child has not exited (its pidfd is not readable yet).
  [[nodiscard]] bool running() const noexcept;
  // kill(-pid, signal): the child's whole process group. Errors (an empty group) are ignored.
  void signalGroup(int signal) const noexcept;
  // Waits for the child's exit and reaps it: the exit code, or 128 + N when signal N killed it.
  std::int32_t reap();

 private:
  int pid_ = -1;
  UniqueFd pidfd_;
};

struct SpawnRequest {
  std::string executable;                // absolute path
  std::vector<std::string> arguments;    // argv, the program's own name first
  std::vector<std::string> environment;  // "NAME=value" entries
  std::string directory;                 // the child's working directory
  int input = -1;
  int output = -1;
  int error = -1;
};

// posix_spawn in a new session (the child leads its own process group) with an empty signal mask,
// every signal at its default disposition, the three descriptors as its standard streams, the working
// directory changed in the child, and every other descriptor closed. A failure to start throws
// std::system_error: "working directory '<dir>'" when the directory is missing, not a directory or
// not searchable, else "launch '<executable>'" with the child's errno (program missing, exec refused).
ChildProcess spawnChild(const SpawnRequest& request);

// A wake-up for a blocked waitForExit (an eventfd).
class WakeEvent {
 public:
  WakeEvent();
  void signal() const noexcept;
  void drain() const noexcept;
  [[nodiscard]] int fd() const noexcept { return fd_.get(); }

 private:
  UniqueFd fd_;
};

enum class WaitOutcome { exited, woken, deadline };

// Blocks until the child has exited (not reaped), the event is signalled, or the deadline passes
// (never without a deadline). Exit wins when several hold at once. The event is drained when woken.
WaitOutcome waitForExit(const ChildProcess& child, const WakeEvent& wake,
                        std::optional<std::chrono::steady_clock::time_point> deadline);

// Hands a stopped child over to a background thread that sends SIGKILL to its group at each of the
// given times (already passed ones at once) and reaps it after the last one. At process exit every
// pending group is killed and reaped at once, so that no child outlives the program.
void finishInBackground(ChildProcess child, std::vector<std::chrono::steady_clock::time_point> killTimes);

}  // namespace vell
