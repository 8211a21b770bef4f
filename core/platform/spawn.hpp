// The Linux layer under the process runner and the app launcher: the stream files of one run, spawning
// a child in its own session (waited for, or detached), waiting for it through a pidfd together with a
// wake-up event and a deadline, signalling its process group, waiting for the rest of the group, and
// reaping it.
//
// Every descriptor made here is O_CLOEXEC. Calls block only where they say so (waitForExit,
// waitForGroupExit, reap).
// Failures are std::system_error with errno and a short context. ChildProcess and WakeEvent are
// movable handles; a ChildProcess is used by one thread at a time (callers serialise with their lock);
// WakeEvent::signal may be called from any thread.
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

// The private directory of one run (`parent`/vell-process-<UUID>, see createPrivateDirectory) with its
// stream files. The destructor removes the files and the directory at once, whatever else the
// directory holds too (never following a link), so that nothing of the run is left on disk when it
// returns; the descriptors, whose last close makes the file system free the removed inodes (a few
// hundred microseconds on ext4), are then closed by a background closer (see closeInBackground).
// Errors of the removal are ignored. Not copyable or movable: it lives on the run's stack.
class StreamDirectory {
 public:
  StreamDirectory(const std::string& parent, std::string_view input);
  ~StreamDirectory();
  StreamDirectory(const StreamDirectory&) = delete;
  StreamDirectory& operator=(const StreamDirectory&) = delete;

  [[nodiscard]] const std::string& path() const noexcept { return directory_.path; }
  [[nodiscard]] StreamFiles& files() noexcept { return files_; }

 private:
  PrivateDirectory directory_;
  StreamFiles files_;
};

// Closes the descriptors on a thread of the program's own, in order, soon; the call itself does not
// wait. A forked copy of the program (which has no such thread), or a program that cannot start one,
// closes them at once. At exit whatever is still queued is closed. Thread-safe, never throws.
void closeInBackground(std::vector<UniqueFd> descriptors) noexcept;

// The first `size` bytes of an open file (fewer if it is shorter), read from offset 0.
Bytes readFromStart(int fd, std::size_t size, const std::string& context);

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

// How a spawned child relates to the caller once it runs.
enum class SpawnMode {
  attached,  // spawnChild returns it unreaped: the caller waits for it and reaps it
  detached,  // not waited for: a thread of its own reaps it when it ends; spawnChild returns no child
};

struct SpawnRequest {
  std::string executable;                // absolute path
  std::vector<std::string> arguments;    // argv, the program's own name first
  std::vector<std::string> environment;  // "NAME=value" entries
  std::string directory;                 // the child's working directory
  int input = -1;                        // -1: /dev/null
  int output = -1;                       // -1: /dev/null
  int error = -1;                        // -1: /dev/null
  SpawnMode mode = SpawnMode::attached;
};

// posix_spawn in a new session (the child leads its own process group) with an empty signal mask,
// every signal at its default disposition, the three descriptors as its standard streams, the working
// directory changed in the child, and every other descriptor closed. A failure to start throws
// std::system_error: "working directory '<dir>'" when the directory is missing, not a directory or
// not searchable, else "launch '<executable>'" (attached) or "start '<executable>'" (detached) with the
// child's errno (program missing, exec refused). A detached child gives an empty ChildProcess.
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

// Blocks until no process of the group that `leader` leads is left besides the leader itself (which
// has exited and is not reaped yet, so that the group id stays reserved), or until the deadline passes.
// Members are found in /proc and waited for through pidfds; exited ones (zombies) do not count. True
// when the group is empty; false at the deadline, or at once when /proc cannot be read.
bool waitForGroupExit(const ChildProcess& leader, std::chrono::steady_clock::time_point deadline);

}  // namespace vell
