// AgentService: writes a commit subject and body for the staged snapshot by running one external
// agent program (codex, qoder or grok) once, non-interactively, and validates its reply.
//
// generate() blocks until the agent has answered, failed, timed out (the configured time-out clamped
// to 5 through 600 seconds) or been stopped through the token; it refuses oversized input before
// anything starts (never cutting it), runs the agent in a private directory (vell-agent-<UUID>, mode
// 0700, below the temporary folder) that is removed on every way out, bounds each output stream and the
// answer file to 2 MiB and runs no shell. It never touches a repository and takes no gate: the agent
// gets the staged file list and patch as text in its prompt.
//
// Thread-safe and stateless: one instance serves any number of generations at once. Throws VellError
// with the user-facing text (the runner's time-out, output-limit and cancellation texts included),
// CancellationError when stopped before the agent started, and std::system_error for the directory,
// the provider files and the answer file.
#pragma once

#include <stop_token>
#include <string_view>

#include "core/agent/agent_records.hpp"
#include "core/model/commit_records.hpp"

namespace vell {

class AgentService {
 public:
  AgentService() = default;

  // Runs configuration.executable (resolved along ProcessRunner::searchPath(), or a path) as `provider`
  // for the snapshot's branch, file list and diff, and returns parse() of its answer.
  [[nodiscard]] CommitMessage generate(AgentProvider provider, const AgentConfiguration& configuration,
                                       const IndexSnapshot& snapshot, std::stop_token token = {}) const;

  // Turns an agent's reply into a commit message: white space around it and one Markdown code fence
  // around the JSON are dropped; it must then be one JSON object with the strings "subject" and "body"
  // (other members ignored). The subject, trimmed, must be non-empty, free of LF, CR and NUL and at most
  // 200 user-perceived characters; the body, as received, free of NUL and at most 20000 of them. Both
  // are returned trimmed. Throws VellError; pure.
  [[nodiscard]] static CommitMessage parse(std::string_view reply);
};

}  // namespace vell
