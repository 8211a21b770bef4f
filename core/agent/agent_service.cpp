// Generating a commit message through an agent program. One call:
//   1. refuse a staged patch over 200000 bytes or a file list over 32000 bytes (nothing started yet);
//   2. resolve the configured program (still nothing created);
//   3. create the private directory vell-agent-<UUID> (0700), removed on every way out from here on;
//   4. build the prompt and write the provider's file into the directory;
//   5. run the agent there through the process runner: no shell, the prompt on standard input (grok:
//      in prompt.txt), the clamped time-out, 2 MiB per output stream, the caller's stop token;
//   6. a non-zero exit fails with the provider's name and the tail of what the agent printed;
//   7. read the answer (codex: result.json; qoder: standard output; grok: the "text" member of the JSON
//      it prints) and validate it (agent_reply.cpp).
// Nothing the agent leaves is trusted. result.json is read through the directory's descriptor without
// following a link and at most 2 MiB + 1 bytes: the agent writes it while reading untrusted diff text,
// and a link to /dev/zero or a FIFO there would exhaust memory or hang after the agent has exited, past
// every time-out.
#include "core/agent/agent_service.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/agent/agent_command.hpp"
#include "core/agent/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/json_reader.hpp"
#include "core/model/text.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "core/process/messages.hpp"
#include "core/process/process_runner.hpp"

namespace vell {

namespace {

[[noreturn]] void fail(std::string_view message) { throw VellError(std::string(message)); }

void refuseOversizedInput(const IndexSnapshot& snapshot) {
  if (snapshot.diff.size() > detail::kLargestStagedDiff || snapshot.files.size() > detail::kLargestStagedFileList) {
    fail(messages::kStagedInputTooLarge);
  }
}

void writeProviderFile(const PrivateDirectory& directory, const detail::ProviderFile& file) {
  const UniqueFd fd = createFileAt(directory.fd.get(), file.name, 0644);
  writeAll(fd.get(), file.content, directory.path + "/" + file.name);
}

// The provider's name, then the last characters of what the agent said: standard error, or standard
// output when standard error is empty. Nothing is trimmed.
[[noreturn]] void failRun(AgentProvider provider, const CommandResult& result) {
  std::string said = result.errorText();
  if (said.empty()) said = result.text();
  fail(std::string(providerName(provider)) + std::string(messages::kGenerationFailed) +
       graphemeSuffix(said, detail::kFailureTail));
}

std::string codexAnswer(const PrivateDirectory& directory) {
  const std::string name(detail::kCodexResultFile);
  BoundedRead read = readFileNoFollow(directory.fd.get(), name, detail::kLargestAgentOutput);
  switch (read.status) {
    case ReadStatus::ok:
      break;
    case ReadStatus::missing:
      fail(messages::kCodexNoFinalMessage);
    case ReadStatus::tooLarge:
      fail(messages::kOutputTooLarge);
    case ReadStatus::symlink:
      throw std::system_error(ELOOP, std::generic_category(), "open '" + directory.path + "/" + name + "'");
    case ReadStatus::directory:
      throw std::system_error(EISDIR, std::generic_category(), "read '" + directory.path + "/" + name + "'");
    case ReadStatus::notDirectory:
      throw std::system_error(ENOTDIR, std::generic_category(), "open '" + directory.path + "/" + name + "'");
    case ReadStatus::other:
      // A FIFO, socket or device: never read, never waited on.
      throw std::system_error(EINVAL, std::generic_category(), "read '" + directory.path + "/" + name + "'");
  }
  return decodeUtf8Lenient(read.data);
}

// The "text" member of the one JSON object or array that grok prints; the reader's own failure passes.
std::string grokAnswer(const CommandResult& result) {
  const nlohmann::json reply =
      JsonReader(JsonForm{.label = messages::kGrokOutputLabel}).parse(result.output, JsonTopLevel::objectOrArray);
  const auto text = reply.find("text");
  if (!reply.is_object() || text == reply.end() || !text->is_string()) fail(messages::kGrokIncompatible);
  return text->get<std::string>();
}

std::string answerOf(AgentProvider provider, const CommandResult& result, const PrivateDirectory& directory) {
  switch (provider) {
    case AgentProvider::codex:
      return codexAnswer(directory);  // standard output is not read
    case AgentProvider::qoder:
      break;
    case AgentProvider::grok:
      return grokAnswer(result);
  }
  return result.text();
}

}  // namespace

CommitMessage AgentService::generate(AgentProvider provider, const AgentConfiguration& configuration,
                                     const IndexSnapshot& snapshot, std::stop_token token) const {
  refuseOversizedInput(snapshot);
  const std::string executable = ProcessRunner::resolve(configuration.executable);

  const PrivateDirectory directory = createPrivateDirectory(temporaryDirectory(), "vell-agent-");
  const TreeRemoval removal(directory.path);

  std::string prompt = detail::agentPrompt(configuration, snapshot);
  writeProviderFile(directory, detail::providerFile(provider, prompt));

  const CommandResult result = ProcessRunner().run(
      ProcessRequest{
          .executable = executable,
          .arguments = detail::agentArguments(provider, configuration, directory.path),
          .directory = directory.path,
          .input = detail::readsPromptOnInput(provider) ? std::move(prompt) : Bytes(),
          .timeout = detail::agentTimeout(configuration.timeout),
          .environment = {},
          .limit = static_cast<std::int64_t>(detail::kLargestAgentOutput),
      },
      token);
  if (result.status != 0) failRun(provider, result);
  return parse(answerOf(provider, result, directory));
}

}  // namespace vell
