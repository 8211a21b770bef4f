// The internal command core of GitService: the one place that builds git's argument vector, the failure
// rule, and the shared reads (repository root, HEAD, stale-state check) that feature areas call from
// inside their gated work. Nothing here takes the gate. Blocking; throws as GitService does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/bytes.hpp"
#include "core/process/command_result.hpp"

namespace vell::detail {

// Access to the service's private runner, gate and git path for the feature areas.
struct GitAccess {
  static const ProcessRunner& runner(const GitService& service) { return service.runner_; }
  static OperationGate& gate(GitService& service) { return service.gate_; }
  static const std::string& git(const GitService& service) { return service.git_; }
};

inline constexpr double kDefaultTimeout = 30.0;
inline constexpr std::int64_t kDefaultLimit = 16 * 1024 * 1024;  // per output stream
inline constexpr std::int64_t kBlobLimit = 2 * 1024 * 1024;

struct GitCommand {
  std::vector<std::string> arguments;  // after the fixed prefix
  Bytes input{};
  double timeout = kDefaultTimeout;
  std::vector<std::int32_t> accepted = {0};
  bool literalPaths = true;
  std::map<std::string, std::string> environment{};
  std::int64_t limit = kDefaultLimit;
};

// "--literal-pathspecs" (or "--no-literal-pathspecs"), "-C", root, then the operation's arguments.
std::vector<std::string> gitArguments(bool literalPaths, const std::string& root,
                                      const std::vector<std::string>& arguments);

// The failure text of a run whose status was not accepted: standard error (else standard output), its
// first 5000 user-perceived characters, trimmed; "Git 操作失败（N）。" when nothing is left.
std::string failureMessage(const CommandResult& result);

// Runs git in `root`; a status outside `accepted` throws VellError(failureMessage).
CommandResult command(const GitService& service, const std::string& root, const GitCommand& request,
                      std::stop_token token);

// command() with the usual values; returns standard output without one final line feed, decoded.
std::string line(const GitService& service, const std::string& root, const std::vector<std::string>& arguments,
                 const std::vector<std::int32_t>& accepted, std::stop_token token);

// The normalised top level of the worktree that holds `path` (tilde expanded, absolute, links resolved).
std::string repository(const GitService& service, const std::string& path, bool requireExactRoot,
                       std::stop_token token);

struct Head {
  std::string objectId;               // empty before the first commit
  std::optional<std::string> branch;  // absent for a detached HEAD
};
Head head(const GitService& service, const std::string& root, std::stop_token token);

// The stale-state check: the root is still the top level and, when given, HEAD is still expectedHead.
void validate(const GitService& service, const std::string& root, const std::optional<std::string>& expectedHead,
              std::stop_token token);

}  // namespace vell::detail
