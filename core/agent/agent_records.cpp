// Display names of the agent providers and the JSON forms of the provider and its configuration.
#include "core/agent/agent_records.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/agent/messages.hpp"
#include "core/model/json_reader.hpp"

namespace vell {

std::string_view providerName(AgentProvider provider) noexcept {
  switch (provider) {
    case AgentProvider::codex:
      return messages::kCodexName;
    case AgentProvider::qoder:
      return messages::kQoderName;
    case AgentProvider::grok:
      break;
  }
  return messages::kGrokName;
}

std::string_view providerId(AgentProvider provider) noexcept { return rawValue(provider); }
std::string_view providerExecutable(AgentProvider provider) noexcept { return rawValue(provider); }

namespace {

constexpr JsonForm kProviderForm{.label = messages::kProviderLabel};
constexpr JsonForm kConfigurationForm{.label = messages::kConfigurationLabel};

void readConfiguration(const nlohmann::json& json, AgentConfiguration& configuration) {
  const JsonObject object = JsonReader(kConfigurationForm).object(json);
  // Every key is read before the target changes, so a failed decoding leaves it as it was.
  AgentConfiguration decoded = {
      .executable = object.text("executable"),
      .model = object.text("model"),
      .language = object.text("language"),
      .conventional = object.boolean("conventional"),
      .timeout = object.number("timeout"),
  };
  configuration = std::move(decoded);
}

// JSON has no infinity or NaN (they would be written as null, which no longer decodes): an infinite
// time-out is stored as the largest finite one of its sign and a NaN as 0, which the run clamps alike.
double storableTimeout(double timeout) noexcept {
  if (std::isnan(timeout)) return 0;
  if (std::isinf(timeout))
    return timeout > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  return timeout;
}

}  // namespace

void to_json(nlohmann::json& json, AgentProvider provider) { json = std::string(rawValue(provider)); }
void to_json(nlohmann::ordered_json& json, AgentProvider provider) { json = std::string(rawValue(provider)); }
void from_json(const nlohmann::json& json, AgentProvider& provider) {
  provider = JsonReader(kProviderForm).rawValue<AgentProvider>(json);
}
void from_json(const nlohmann::ordered_json& json, AgentProvider& provider) {
  from_json(nlohmann::json(json), provider);
}

void to_json(nlohmann::ordered_json& json, const AgentConfiguration& configuration) {
  json = nlohmann::ordered_json::object();
  json["executable"] = configuration.executable;
  json["model"] = configuration.model;
  json["language"] = configuration.language;
  json["conventional"] = configuration.conventional;
  json["timeout"] = storableTimeout(configuration.timeout);
}

void from_json(const nlohmann::json& json, AgentConfiguration& configuration) {
  readConfiguration(json, configuration);
}
void from_json(const nlohmann::ordered_json& json, AgentConfiguration& configuration) {
  readConfiguration(nlohmann::json(json), configuration);
}

std::string encodeJson(const AgentConfiguration& configuration) {
  nlohmann::ordered_json json;
  to_json(json, configuration);
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AgentConfiguration decodeAgentConfiguration(std::string_view text) {
  AgentConfiguration configuration{.executable = {}, .model = {}, .language = {}, .conventional = false, .timeout = 0};
  readConfiguration(JsonReader(kConfigurationForm).parse(text), configuration);
  return configuration;
}

}  // namespace vell
