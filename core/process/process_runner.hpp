// ProcessRunner: runs one external program as a child process and returns its status and output.
//
// The child's standard streams are files in a private directory (vell-process-<UUID> below the
// temporary folder, mode 0700) that is removed before the call returns. The child runs in a new session
// (it leads its own process group) with an empty signal mask, default dispositions, no inherited
// descriptor but its three streams, and the fixed environment (see `run`). A time-out or a stop request
// of the caller's token stops the child: SIGTERM to its group, SIGKILL one second later if anything of
// the group is still left then; the call fails with a VellError whose text names the reason once no
// process of the group is left (at once when the group dies of SIGTERM), and the child is reaped only
// then, so its group id is never reused meanwhile. The output is read only after the child has exited,
// and a stream over the limit fails the run without being read.
//
// Blocking and thread-safe: the runner keeps no state between runs (the observer aside, which is
// called on the calling thread). Throws VellError (time-out, cancellation after start, output too large,
// refused requests: NUL in a text, a bad variable name, a time-out that is not finite), CancellationError
// (stop requested before the child started) and std::system_error (files; a working directory that
// cannot be entered, named as such; launch).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/bytes.hpp"
#include "core/process/command_result.hpp"

namespace vell {

// The largest accepted size of each output stream, in bytes, unless a request says otherwise.
inline constexpr std::int64_t kOutputLimit = std::int64_t{16} * 1024 * 1024;

struct ProcessRequest {
  std::string executable;              // a path, used as given (made absolute against the current directory)
  std::vector<std::string> arguments;  // after the program's own name; no shell
  std::string directory;               // the child's working directory
  Bytes input{};                       // the child's standard input (may be empty)
  double timeout = 30.0;               // seconds; zero or less expires at once; must be finite
  std::map<std::string, std::string> environment{};  // applied over the inherited environment
  std::int64_t limit = kOutputLimit;                 // largest size of each output stream, in bytes
};

// Test hook: called on the calling thread right before a child starts and right after it has exited.
enum class ProcessEvent { starting, exited };
using ProcessObserver = std::function<void(ProcessEvent, const ProcessRequest&)>;

class ProcessRunner {
 public:
  ProcessRunner() = default;
  explicit ProcessRunner(ProcessObserver observer) : observer_(std::move(observer)) {}
  // Tests only: every run's time-out is at most `timeoutCap` seconds, so that a case can time out soon
  // wherever the calling operation sets its own time-out.
  ProcessRunner(ProcessObserver observer, double timeoutCap)
      : observer_(std::move(observer)), timeoutCap_(timeoutCap) {}
  static constexpr double kNoTimeoutCap = std::numeric_limits<double>::infinity();

  // Runs the request to completion. Any exit status is a successful run. The child's environment is
  // the runner's own minus the variables that would redirect git (see detail::isDroppedVariable), then
  // the request's pairs, then PATH = searchPath(), GIT_TERMINAL_PROMPT=0 and LC_ALL=C.UTF-8.
  CommandResult run(const ProcessRequest& request, std::stop_token token) const;

  // The fixed search directories, then the absolute non-empty parts of the inherited PATH, colon-joined.
  static std::string searchPath();

  // The executable to run for a name (along searchPath()) or a path (with "/", tilde expanded): a
  // regular file the current user may execute. Throws VellError naming the unexpanded name.
  static std::string resolve(std::string_view name);

 private:
  ProcessObserver observer_;
  double timeoutCap_ = kNoTimeoutCap;
};

namespace detail {
// True for inherited variables that never reach a child (GIT_DIR, GIT_WORK_TREE, the pathspec
// switches, GIT_REFLOG_ACTION, ...). The caller's own pairs may still set them.
bool isDroppedVariable(std::string_view name) noexcept;

// searchPath() for a given home directory and inherited PATH (absent when PATH is not set).
std::string composeSearchPath(std::string_view home, std::optional<std::string_view> inheritedPath);
}  // namespace detail

}  // namespace vell
