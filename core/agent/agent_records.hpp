// The vocabulary of commit-message generation: the agent programs that can write a commit message
// (AgentProvider) and the settings the client keeps for one of them (AgentConfiguration), with their
// JSON forms.
//
// Plain values; pure functions, no I/O, thread-safe. Decoding throws VellError with a clear message:
// a provider is exactly one of its raw values, a configuration needs all five keys with their types
// (other keys are ignored) and is left unchanged when decoding fails.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/raw_value.hpp"

namespace vell {

// An agent program. Its raw value is also its id and the name of its usual program.
enum class AgentProvider { codex, qoder, grok };

template <>
struct RawValues<AgentProvider> {
  static constexpr bool listsAllCases = true;
  static constexpr std::array<std::pair<AgentProvider, std::string_view>, 3> table{{
      {AgentProvider::codex, "codex"},
      {AgentProvider::qoder, "qoder"},
      {AgentProvider::grok, "grok"},
  }};
};

// The name shown to the user, which also starts the message of a failed run: "Codex", "Qoder CLI",
// "Grok Build".
std::string_view providerName(AgentProvider provider) noexcept;
// The provider's identity: its raw value.
std::string_view providerId(AgentProvider provider) noexcept;
// The name of the provider's program: its raw value. Generation runs the program that the
// configuration names instead.
std::string_view providerExecutable(AgentProvider provider) noexcept;

// JSON form: the raw value as one JSON string. Decoding anything else throws VellError.
void to_json(nlohmann::json& json, AgentProvider provider);
void to_json(nlohmann::ordered_json& json, AgentProvider provider);
void from_json(const nlohmann::json& json, AgentProvider& provider);
void from_json(const nlohmann::ordered_json& json, AgentProvider& provider);

// The settings of one agent. No equality: a plain value that the client copies and stores.
struct AgentConfiguration {
  std::string executable;  // a bare name looked up along the runner's search path, or a path ("~" expanded)
  std::string model;       // empty or only white space: no model option
  std::string language;    // the language the message is written in; put into the prompt unchanged
  bool conventional;       // true: a Conventional Commits subject; false: a concise plain subject
  double timeout;          // seconds; used clamped to 5 through 600
};

// JSON form: {"executable", "model", "language", "conventional", "timeout"} in this order; written
// only into ordered_json so that the order holds.
void to_json(nlohmann::ordered_json& json, const AgentConfiguration& configuration);
// Requires all five keys: texts, a boolean and a number. Throws VellError naming the key.
void from_json(const nlohmann::json& json, AgentConfiguration& configuration);
void from_json(const nlohmann::ordered_json& json, AgentConfiguration& configuration);

// The compact JSON text. Ill-formed UTF-8 in a field is written as U+FFFD.
std::string encodeJson(const AgentConfiguration& configuration);
// Decodes exactly one JSON object from the whole text. Throws VellError.
AgentConfiguration decodeAgentConfiguration(std::string_view text);

}  // namespace vell

// Hashes the raw value text.
template <>
struct std::hash<vell::AgentProvider> {
  std::size_t operator()(vell::AgentProvider provider) const noexcept {
    return std::hash<std::string_view>{}(vell::rawValue(provider));
  }
};
