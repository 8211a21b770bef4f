// The process runner. One run, on the calling thread:
//   1. refuse malformed requests and an already stopped token before anything exists;
//   2. create the private directory and the three stream files;
//   3. start the child under the run's lock unless a stop came first;
//   4. wait on the child's pidfd, the run's wake-up event and the next deadline (the time-out, then the
//      delayed SIGKILL of every stop that signalled the group);
//   5. once the child has exited, and a stop signalled its group, wait until nothing of the group is
//      left (a hook that ignores SIGTERM outlives its git), sending the delayed SIGKILL only if it is
//      still needed when due; then reap the child, which frees its group id only now;
//   6. check the stream sizes against the limit before reading, then read each stream whole.
// The private directory is removed before the call returns, on every path; the closes that free its
// removed inodes are left to a background closer, so that the caller does not wait for them.
#include "core/process/process_runner.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/model/error.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/spawn.hpp"
#include "core/process/messages.hpp"

namespace vell {

namespace {

using Clock = std::chrono::steady_clock;

// Inherited variables that would make a `git -C <root>` command act on another repository, index,
// object store, configuration or namespace, switch pathspec magic under the fixed --literal-pathspecs
// (git refuses the combination), or rewrite the reflog messages the library searches later. The first
// group is what `git rev-parse --local-env-vars` prints for git 2.39. Sorted for binary search.
constexpr auto kDroppedVariables = std::to_array<std::string_view>({
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CEILING_DIRECTORIES",
    "GIT_COMMON_DIR",
    "GIT_CONFIG",
    "GIT_CONFIG_COUNT",
    "GIT_CONFIG_PARAMETERS",
    "GIT_DIR",
    "GIT_GLOB_PATHSPECS",
    "GIT_GRAFT_FILE",
    "GIT_ICASE_PATHSPECS",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_INTERNAL_SUPER_PREFIX",
    "GIT_LITERAL_PATHSPECS",
    "GIT_NAMESPACE",
    "GIT_NOGLOB_PATHSPECS",
    "GIT_NO_REPLACE_OBJECTS",
    "GIT_OBJECT_DIRECTORY",
    "GIT_PREFIX",
    "GIT_REFLOG_ACTION",
    "GIT_REPLACE_REF_BASE",
    "GIT_SHALLOW_FILE",
    "GIT_WORK_TREE",
});
static_assert(std::is_sorted(kDroppedVariables.begin(), kDroppedVariables.end()));

// Beyond this a time-out never expires in practice; it also keeps the deadline arithmetic in range.
constexpr double kLongestTimeout = 1e9;
constexpr auto kKillDelay = std::chrono::seconds(1);
// After SIGKILL a process ends as soon as it leaves the kernel; one that hangs there (an unreachable
// network file system) is given this long before the run returns without it.
constexpr auto kKilledGroupPatience = std::chrono::seconds(5);
constexpr std::string_view kTerminalPrompt = "0";  // git must never ask on a terminal
constexpr std::string_view kLocale = "C.UTF-8";    // generated on every glibc system

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

[[noreturn]] void fail(std::string_view message) { throw VellError(std::string(message)); }

void validate(const ProcessRequest& request) {
  if (hasNul(request.executable) || hasNul(request.directory) ||
      std::any_of(request.arguments.begin(), request.arguments.end(), hasNul)) {
    fail(messages::kCommandHasNul);
  }
  for (const auto& [name, value] : request.environment) {
    if (name.empty() || name.find('=') != std::string::npos || hasNul(name)) fail(messages::kEnvironmentNameInvalid);
    if (hasNul(value)) fail(messages::kEnvironmentValueHasNul);
  }
  // The message shows the whole seconds as a 64-bit number; a time-out without one is refused.
  const double whole = std::trunc(request.timeout);
  if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
    fail(messages::kTimeoutInvalid);
  }
}

std::string timeoutMessage(double timeout) {
  const auto seconds = static_cast<std::int64_t>(std::trunc(timeout));
  return std::string(messages::kTimeoutPrefix) + std::to_string(seconds) + std::string(messages::kTimeoutSuffix);
}

std::vector<std::string> childEnvironment(const ProcessRequest& request) {
  std::map<std::string, std::string> variables;
  for (const std::string& entry : processEnvironment()) {
    const auto separator = entry.find('=');
    if (separator == std::string::npos || separator == 0) continue;
    std::string name = entry.substr(0, separator);
    if (detail::isDroppedVariable(name)) continue;
    variables.emplace(std::move(name), entry.substr(separator + 1));  // the first of duplicates wins, as getenv
  }
  for (const auto& [name, value] : request.environment) variables[name] = value;
  // These always win over inherited and given values.
  variables.insert_or_assign("PATH", ProcessRunner::searchPath());
  variables.insert_or_assign("GIT_TERMINAL_PROMPT", std::string(kTerminalPrompt));
  variables.insert_or_assign("LC_ALL", std::string(kLocale));
  std::vector<std::string> entries;
  entries.reserve(variables.size());
  for (const auto& [name, value] : variables) {
    std::string& entry = entries.emplace_back();
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append(1, '=').append(value);
  }
  return entries;
}

enum class StopReason { cancelled, timedOut };

// The state one run shares with the stop callback (which runs on whichever thread stops the token).
// Everything is guarded by `lock`; signals are sent while it is held, so the child is never signalled
// once the run has taken it back (`finished`).
class RunningCommand {
 public:
  // At most two stops reach a run: its time-out and its token.
  RunningCommand() { groupKills_.reserve(2); }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  // Safety net for an unexpected failure while the child runs: it never outlives the call.
  ~RunningCommand() {
    if (process_.valid()) {
      process_.signalGroup(SIGKILL);
      try {
        process_.reap();
      } catch (const std::system_error&) {
      }
    }
  }

  void start(const SpawnRequest& request) {
    const std::lock_guard guard(lock_);
    if (reason_) throw CancellationError{};
    process_ = spawnChild(request);
  }

  // Runs on any thread, the stop callback's included: allocates nothing and never throws.
  void stop(StopReason reason) noexcept {
    {
      const std::lock_guard guard(lock_);
      reason_ = reason;
      if (!finished_ && process_.valid() && process_.running()) {
        process_.signalGroup(SIGTERM);
        groupKills_.push_back(Clock::now() + kKillDelay);
      }
    }
    wake_.signal();
  }

  // Blocks until the child has exited, serving the time-out and the delayed kills on the way.
  void wait(std::optional<Clock::time_point> timeoutAt) {
    bool timedOut = false;
    for (;;) {
      std::optional<Clock::time_point> next;
      if (!timedOut) next = timeoutAt;
      {
        const std::lock_guard guard(lock_);
        if (killsSent_ < groupKills_.size() && (!next || groupKills_[killsSent_] < *next)) {
          next = groupKills_[killsSent_];
        }
      }
      const WaitOutcome outcome = waitForExit(process_, wake_, next);
      const auto now = Clock::now();
      if (!timedOut && timeoutAt && now >= *timeoutAt) {
        // Also after the child's exit: a deadline that passed before the run took the child back
        // fails the run, as a time-out of zero or less always does.
        timedOut = true;
        stop(StopReason::timedOut);
      }
      if (outcome == WaitOutcome::exited) return;
      const std::lock_guard guard(lock_);
      while (killsSent_ < groupKills_.size() && groupKills_[killsSent_] <= now) {
        // The leader is not reaped yet, so the group id still names this child's group.
        process_.signalGroup(SIGKILL);
        ++killsSent_;
      }
    }
  }

  struct Outcome {
    std::optional<StopReason> stopReason;  // the latest stop's, when the run was stopped
    std::int32_t status = 0;
  };

  // Takes the exited child back: no stop signals it any more. When a stop signalled its group, waits
  // until no process of the group is left, sending each delayed kill that is still due when its time
  // comes (a group that died of SIGTERM costs no wait); then reaps the child.
  Outcome finish() {
    ChildProcess child;
    std::vector<Clock::time_point> pendingKills;
    bool signalled = false;
    Outcome outcome;
    {
      const std::lock_guard guard(lock_);
      finished_ = true;
      child = std::move(process_);
      signalled = !groupKills_.empty();
      pendingKills.assign(groupKills_.begin() + static_cast<std::ptrdiff_t>(killsSent_), groupKills_.end());
      outcome.stopReason = reason_;
    }
    if (signalled) drainGroup(child, pendingKills);
    outcome.status = child.reap();
    return outcome;
  }

 private:
  // The child has exited but is not reaped, so its group id still names its group.
  static void drainGroup(const ChildProcess& child, const std::vector<Clock::time_point>& pendingKills) {
    for (const Clock::time_point due : pendingKills) {
      if (waitForGroupExit(child, due)) return;
      child.signalGroup(SIGKILL);
    }
    waitForGroupExit(child, Clock::now() + kKilledGroupPatience);
  }

  std::mutex lock_;
  ChildProcess process_;
  bool finished_ = false;
  std::optional<StopReason> reason_;           // set by the first stop, replaced by each later one
  std::vector<Clock::time_point> groupKills_;  // one per stop that signalled the group, in time order
  std::size_t killsSent_ = 0;
  WakeEvent wake_;
};

}  // namespace

namespace detail {

bool isDroppedVariable(std::string_view name) noexcept {
  return std::binary_search(kDroppedVariables.begin(), kDroppedVariables.end(), name);
}

std::string composeSearchPath(std::string_view home, std::optional<std::string_view> inheritedPath) {
  const std::string base = home == "/" ? std::string() : std::string(home);
  std::string result = "/opt/homebrew/bin:/usr/local/bin:";
  for (const char* tool : {"/.local/bin", "/.qoder/bin", "/.codex/bin", "/.grok/bin"}) {
    result += base;
    result += tool;
    result += ':';
  }
  result += "/usr/bin:/bin:/usr/sbin:/sbin";
  if (!inheritedPath) return result;
  std::string_view rest = *inheritedPath;
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    // A relative part would name a different directory in every working directory a child runs in.
    if (!part.empty() && part.front() == '/') {
      result += ':';
      result += part;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return result;
}

}  // namespace detail

std::string ProcessRunner::searchPath() {
  const char* inherited = std::getenv("PATH");
  return detail::composeSearchPath(homeDirectory(),
                                   inherited == nullptr ? std::nullopt : std::optional<std::string_view>(inherited));
}

std::string ProcessRunner::resolve(std::string_view name) {
  std::string expanded = expandTilde(name);
  if (expanded.find('/') != std::string::npos) {
    if (!hasNul(expanded) && isExecutableFile(expanded)) return expanded;
  } else if (!hasNul(name)) {
    const std::string path = searchPath();
    std::string_view rest = path;
    for (;;) {
      const auto colon = rest.find(':');
      const std::string_view directory = rest.substr(0, colon);
      if (!directory.empty()) {
        std::string candidate = std::string(directory) + "/" + std::string(name);
        if (isExecutableFile(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  throw VellError(std::string(messages::kExecutableNotFoundPrefix) + std::string(name) +
                  std::string(messages::kExecutableNotFoundSuffix));
}

CommandResult ProcessRunner::run(const ProcessRequest& request, std::stop_token token) const {
  validate(request);
  if (token.stop_requested()) throw CancellationError{};

  // Relative to the caller's directory, not to the child's (which it enters before exec).
  const std::string executable = absolutePath(request.executable);
  SpawnRequest spawn{
      .executable = executable,
      .arguments = {},
      .environment = childEnvironment(request),
      .directory = request.directory,
  };
  spawn.arguments.reserve(request.arguments.size() + 1);
  spawn.arguments.push_back(executable);
  spawn.arguments.insert(spawn.arguments.end(), request.arguments.begin(), request.arguments.end());

  StreamDirectory streams(temporaryDirectory(), request.input);
  StreamFiles& files = streams.files();
  spawn.input = files.input.get();
  spawn.output = files.output.get();
  spawn.error = files.error.get();

  RunningCommand command;
  // Declared after `command`: destroyed first, and its destructor waits for a callback in flight.
  const std::stop_callback onStop(token, [&command] { command.stop(StopReason::cancelled); });

  if (observer_) observer_(ProcessEvent::starting, request);
  command.start(spawn);
  const double timeout = std::min(request.timeout, timeoutCap_);
  std::optional<Clock::time_point> timeoutAt;
  if (timeout <= 0) {
    timeoutAt = Clock::now();
  } else if (timeout < kLongestTimeout) {
    timeoutAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  }
  files.input.reset();

  command.wait(timeoutAt);
  const RunningCommand::Outcome outcome = command.finish();
  if (observer_) observer_(ProcessEvent::exited, request);
  if (outcome.stopReason == StopReason::cancelled) fail(messages::kCancelled);
  if (outcome.stopReason == StopReason::timedOut) throw VellError(timeoutMessage(timeout));

  // Sizes first: a stream over the limit is never read.
  const FileAttributes output = attributesOf(files.output.get());
  const FileAttributes error = attributesOf(files.error.get());
  if (request.limit < 0 || output.size > request.limit || error.size > request.limit) fail(messages::kOutputTooLarge);
  return CommandResult{
      .status = outcome.status,
      // Exactly what the files held when the child had exited; anything a straggler of its group
      // appends later is not read.
      .output = readFromStart(files.output.get(), static_cast<std::size_t>(output.size), "output"),
      .error = readFromStart(files.error.get(), static_cast<std::size_t>(error.size), "error"),
  };
}

}  // namespace vell
