// The JSON reader. nlohmann's parser runs without exceptions (a failure gives a discarded value), and
// every accessor checks the JSON type before it reads, so no nlohmann exception leaves this file.
#include "core/model/json_reader.hpp"

#include <limits>

#include "core/model/error.hpp"

namespace vell {

// Parses JSON text and reads typed values from its objects, reporting failures as VellError. A
// decoder calls parse, keeps the result alive, passes it to JsonReader::object and asks the
// returned JsonObject for keys. Required accessors fetch through required, which rejects a missing
// or null key before the type is checked; optional ones ask has first, then reuse the required
// accessor. Key failures meet in failKey, which builds the message.
std::string JsonObject::text(std::string_view key) const {
  const nlohmann::json& value = required(key);
  if (!value.is_string()) failKey(form_.wrongType, key);
  return value.get<std::string>();
}

std::int64_t JsonObject::integer(std::string_view key) const {
  const nlohmann::json& value = required(key);
  // The parser stores a non-negative integer as unsigned, and is_number_integer is true for that
  // kind too, so this test comes first. 9223372036854775807 passes; 9223372036854775808 would turn
  // negative in the cast and is refused.
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) failInvalid(key);
    return static_cast<std::int64_t>(unsignedValue);
  }
  if (!value.is_number_integer()) failKey(form_.wrongType, key);
  return value.get<std::int64_t>();
}

double JsonObject::number(std::string_view key) const {
  const nlohmann::json& value = required(key);
  if (!value.is_number()) failKey(form_.wrongType, key);
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  return value.get<double>();
}

bool JsonObject::boolean(std::string_view key) const {
  const nlohmann::json& value = required(key);
  if (!value.is_boolean()) failKey(form_.wrongType, key);
  return value.get<bool>();
}

JsonObject JsonObject::object(std::string_view key) const {
  const nlohmann::json& value = required(key);
  if (!value.is_object()) failKey(form_.wrongType, key);
  // The prefix grows with each level: "result" at the top gives "result.", and "presentation"
  // inside it is then named "result.presentation".
  return {form_, &value, path(key) + "."};
}

std::optional<std::string> JsonObject::optionalText(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return text(key);
}

std::optional<std::int64_t> JsonObject::optionalInteger(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return integer(key);
}

std::optional<bool> JsonObject::optionalBoolean(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return boolean(key);
}

std::optional<JsonObject> JsonObject::optionalObject(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return object(key);
}

bool JsonObject::has(std::string_view key) const {
  const nlohmann::json* value = find(key);
  return value != nullptr && !value->is_null();
}

void JsonObject::failInvalid(std::string_view key) const { failKey(messages::kJsonInvalidValue, key); }

const nlohmann::json* JsonObject::find(std::string_view key) const {
  // Both places that build a JsonObject check is_object first; on another type find would give
  // end() and the key would look missing.
  const auto found = json_->find(key);
  return found == json_->end() ? nullptr : &*found;
}

const nlohmann::json& JsonObject::required(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) failKey(messages::kJsonMissingKey, key);
  if (value->is_null()) {
    // By default a null counts as a missing key; the identity form selects wrongType, so its null
    // name is reported as not text.
    failKey(form_.requiredNull == JsonNull::missing ? messages::kJsonMissingKey : form_.wrongType, key);
  }
  return *value;
}

std::string JsonObject::path(std::string_view key) const { return prefix_ + std::string(key); }

void JsonObject::failKey(std::string_view text, std::string_view key) const {
  throw VellError(std::string(form_.label) + std::string(text) + path(key) + std::string(messages::kJsonKeyEnd));
}

nlohmann::json JsonReader::parse(std::string_view text, JsonTopLevel topLevel) const {
  // Without a callback and with exceptions off, parse() returns a discarded value for every syntax
  // error, trailing bytes and ill-formed UTF-8 included.
  nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) fail(messages::kJsonNotValid);
  // A bare 5 parses, yet objectOrArray refuses it with the same text as a syntax error.
  if (topLevel == JsonTopLevel::objectOrArray && !json.is_object() && !json.is_array()) fail(messages::kJsonNotValid);
  return json;
}

JsonObject JsonReader::object(const nlohmann::json& json) const {
  if (!json.is_object()) fail(messages::kJsonNotObject);
  return {form_, &json, std::string()};
}

void JsonReader::fail(std::string_view text) const { throw VellError(std::string(form_.label) + std::string(text)); }

}  // namespace vell
