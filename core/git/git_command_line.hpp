// GitCommandLine: the one way this library runs the `git` program. It holds the executable and the
// process runner, builds git's argument vector (the fixed prefix, then a command's own arguments),
// checks the exit status against the command's accepted set and applies the failure rule. It knows
// nothing of repositories, roots or the operation gate: GitService owns one and runs every operation
// through a checked root (git_core.hpp); the repository scanner borrows the service's one for its
// probes, which run in directories that are not roots yet:
//
//   const GitCommandLine& git = service.commandLine();
//   const CommandResult result = git.run(directory,
//       GitCommand{.arguments = {"rev-parse", "--show-toplevel"}, .timeout = 5.0,
//                  .environment = {{"GIT_OPTIONAL_LOCKS", "0"}}},
//       token);
//   const Bytes top = withoutFinalLineFeed(result.output);
//
// Blocking; thread-safe (the runner keeps no state between runs). run() throws VellError with the
// failure text for a status outside the accepted set, and passes the runner's own failures through
// unchanged (VellError for a time-out, an output over the limit or a stop once git runs;
// CancellationError before it starts; std::system_error for files and the launch).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "core/platform/bytes.hpp"
#include "core/process/command_result.hpp"
#include "core/process/process_runner.hpp"

namespace vell {

inline constexpr double kDefaultGitTimeout = 30.0;                         // seconds
inline constexpr std::int64_t kBlobLimit = std::int64_t{2} * 1024 * 1024;  // bytes of one blob read

// The exit statuses that count as success for one command: at most four, in no particular order (more
// throw std::length_error, which a constant set turns into a compile error).
class AcceptedStatuses {
 public:
  constexpr AcceptedStatuses(std::initializer_list<std::int32_t> statuses) {  // NOLINT: implicit on purpose
    if (statuses.size() > statuses_.size()) throw std::length_error("more than four accepted statuses");
    for (const std::int32_t status : statuses) statuses_[count_++] = status;
  }
  [[nodiscard]] constexpr bool contains(std::int32_t status) const {
    return std::find(statuses_.begin(), statuses_.begin() + count_, status) != statuses_.begin() + count_;
  }

 private:
  std::array<std::int32_t, 4> statuses_{};
  std::size_t count_ = 0;
};

// What an accepted non-zero status means, named for the commands that give it.
namespace accept {
inline constexpr AcceptedStatuses success{0};
// `config --get`: status 1 is "the key is not set"; the output is then empty.
inline constexpr AcceptedStatuses keyUnset{0, 1};
// `symbolic-ref --quiet`: status 1 is "HEAD is detached".
inline constexpr AcceptedStatuses notSymbolic{0, 1};
// `rev-parse --verify --quiet`: status 1 is "no such object".
inline constexpr AcceptedStatuses noSuchObject{0, 1};
// `merge-base`: status 1 is "the commits share no base".
inline constexpr AcceptedStatuses noCommonBase{0, 1};
// `rev-parse --verify`, `rev-list`: status 128 is "no such ref or revision"; nothing is printed.
inline constexpr AcceptedStatuses noSuchRef{0, 128};
}  // namespace accept

// Whether git reads the paths of a command literally ("--literal-pathspecs", the rule) or as patterns.
enum class LiteralPaths { on, off };

struct GitCommand {
  std::vector<std::string> arguments;  // after the fixed prefix
  Bytes input{};                       // git's standard input
  double timeout = kDefaultGitTimeout;
  AcceptedStatuses accepted = accept::success;
  LiteralPaths literalPaths = LiteralPaths::on;
  std::map<std::string, std::string> environment{};  // over the runner's environment
  std::int64_t limit = kOutputLimit;
};

class GitCommandLine {
 public:
  // `executable` is git's path, started exactly as given; it is never resolved or checked here.
  explicit GitCommandLine(std::string executable, ProcessRunner runner = ProcessRunner{});

  // git found along the runner's search path (ProcessRunner::resolve), for programs that choose no path.
  static std::string resolveExecutable();

  [[nodiscard]] const std::string& executable() const noexcept { return executable_; }
  [[nodiscard]] const ProcessRunner& runner() const noexcept { return runner_; }

  // The pathspec switch ("--literal-pathspecs" or "--no-literal-pathspecs"), "--no-optional-locks",
  // "-c" "core.fsmonitor=false", "-c" "log.showSignature=false", "-c" "diff.autoRefreshIndex=false",
  // "-C", `directory`, then `arguments`.
  static std::vector<std::string> arguments(LiteralPaths literalPaths, const std::string& directory,
                                            const std::vector<std::string>& arguments);

  // The failure text of a status that was not accepted: standard error (else standard output), its first
  // 5000 user-perceived characters, trimmed; "Git 操作失败（N）。" when nothing is left.
  static std::string failureMessage(const CommandResult& result);

  // Runs git with arguments(command.literalPaths, directory, command.arguments) in `directory`; a status
  // outside `command.accepted` throws VellError(failureMessage).
  CommandResult run(const std::string& directory, const GitCommand& command, std::stop_token token) const;

 private:
  std::string executable_;
  ProcessRunner runner_;
};

// `bytes` without one final line feed (only one; nothing else is trimmed).
Bytes withoutFinalLineFeed(Bytes bytes);

}  // namespace vell
