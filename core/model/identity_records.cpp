// The JSON form of the commit identity.
#include "core/model/identity_records.hpp"

#include <nlohmann/json.hpp>

#include "core/model/json_reader.hpp"
#include "core/model/messages.hpp"

namespace vell {

namespace {

// Turns a GitCommitIdentity into JSON and back. Writing fills an ordered_json object with the name
// and then the email. Reading, from either JSON type or from text, ends in readIdentity, where a
// JsonObject checks each key and throws VellError under the identity's label.
template <class Json>
void writeIdentity(Json& json, const GitCommitIdentity& identity) {
  json = Json::object();
  json["name"] = identity.name;
  json["email"] = identity.email;
}

constexpr JsonForm kIdentityForm{
    .label = messages::kIdentityLabel, .wrongType = messages::kIdentityKeyNotText, .requiredNull = JsonNull::wrongType};

void readIdentity(const nlohmann::json& json, GitCommitIdentity& identity) {
  const JsonObject object = JsonReader(kIdentityForm).object(json);
  // Both keys are read before the target changes, so a failed decoding leaves it as it was.
  std::string name = object.text("name");
  std::string email = object.text("email");
  identity.name = std::move(name);
  identity.email = std::move(email);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const GitCommitIdentity& identity) { writeIdentity(json, identity); }
void from_json(const nlohmann::json& json, GitCommitIdentity& identity) { readIdentity(json, identity); }
void from_json(const nlohmann::ordered_json& json, GitCommitIdentity& identity) {
  // JsonReader takes only the plain json type, so the ordered value is first converted. The
  // temporary lives until the call returns, longer than the JsonObject in readIdentity that points
  // into it.
  readIdentity(nlohmann::json(json), identity);
}

std::string encodeJson(const GitCommitIdentity& identity) {
  nlohmann::ordered_json json;
  to_json(json, identity);
  // The default error handler would throw nlohmann's own exception here on ill-formed UTF-8.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

GitCommitIdentity decodeGitCommitIdentity(std::string_view text) {
  const nlohmann::json json = JsonReader(kIdentityForm).parse(text);
  GitCommitIdentity identity{.name = {}, .email = {}};
  readIdentity(json, identity);
  return identity;
}

}  // namespace vell
