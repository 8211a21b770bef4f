// How one agent run is put together: the prompt, the provider's own file, its argument list and the
// time-out. Internal to core/agent; pure functions, no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/agent/agent_records.hpp"
#include "core/model/commit_records.hpp"

namespace vell::detail {

// Input limits, in UTF-8 bytes; a size equal to a limit is accepted.
inline constexpr std::size_t kLargestStagedDiff = 200000;
inline constexpr std::size_t kLargestStagedFileList = 32000;
// The largest size of each output stream and of the answer file, in bytes.
inline constexpr std::size_t kLargestAgentOutput = 2097152;
// How much of a failed run's output the user is shown, in user-perceived characters.
inline constexpr std::size_t kFailureTail = 3000;

// The answer file that codex writes into the run's directory.
inline constexpr std::string_view kCodexResultFile = "result.json";

// The whole prompt: the fixed instructions, the language and subject style, the branch ("detached
// HEAD" when absent), the file list with every NUL shown as " | ", and the diff unchanged.
std::string agentPrompt(const AgentConfiguration& configuration, const IndexSnapshot& snapshot);

// A file that the run writes into its directory before the agent starts.
struct ProviderFile {
  std::string name;
  std::string content;
};

// codex: schema.json (the reply's JSON schema); qoder: mcp.json (no tool servers); grok: prompt.txt.
ProviderFile providerFile(AgentProvider provider, const std::string& prompt);

// The agent's arguments for a run in `directory`: the provider's own, then "--model" and the model
// unchanged when the model is not blank, then "-" for codex.
std::vector<std::string> agentArguments(AgentProvider provider, const AgentConfiguration& configuration,
                                        const std::string& directory);

// True when the provider reads its prompt on standard input (grok reads prompt.txt instead).
bool readsPromptOnInput(AgentProvider provider) noexcept;

// The configured time-out clamped to 5 through 600 seconds.
double agentTimeout(double configured) noexcept;

}  // namespace vell::detail
