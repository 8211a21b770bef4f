// Derived properties of the operation records and the JSON form of the commit identity.
#include "core/model/operation_records.hpp"

#include <nlohmann/json.hpp>

#include "core/model/error.hpp"
#include "core/model/messages.hpp"

namespace vell {

std::string CommitMessage::text() const {
  if (body.empty()) return subject;
  return subject + "\n\n" + body;
}

namespace {

template <class Json>
void writeIdentity(Json& json, const GitCommitIdentity& identity) {
  json = Json::object();
  json["name"] = identity.name;
  json["email"] = identity.email;
}

template <class Json>
std::string requiredText(const Json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end()) throw VellError(std::string(messages::kIdentityMissingKey) + key + "。");
  if (!found->is_string()) throw VellError(std::string(messages::kIdentityKeyNotText) + key + "。");
  return found->template get<std::string>();
}

template <class Json>
void readIdentity(const Json& json, GitCommitIdentity& identity) {
  if (!json.is_object()) throw VellError(std::string(messages::kIdentityNotObject));
  // Both keys are read before the target changes, so a failed decoding leaves it as it was.
  std::string name = requiredText(json, "name");
  std::string email = requiredText(json, "email");
  identity.name = std::move(name);
  identity.email = std::move(email);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const GitCommitIdentity& identity) { writeIdentity(json, identity); }
void from_json(const nlohmann::json& json, GitCommitIdentity& identity) { readIdentity(json, identity); }
void from_json(const nlohmann::ordered_json& json, GitCommitIdentity& identity) { readIdentity(json, identity); }

std::string encodeJson(const GitCommitIdentity& identity) {
  nlohmann::ordered_json json;
  to_json(json, identity);
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

GitCommitIdentity decodeGitCommitIdentity(std::string_view text) {
  // parse() without a callback and with exceptions off returns a discarded value for any syntax error,
  // trailing bytes and ill-formed UTF-8 included.
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) throw VellError(std::string(messages::kIdentityNotJson));
  GitCommitIdentity identity{.name = {}, .email = {}};
  from_json(json, identity);
  return identity;
}

}  // namespace vell
