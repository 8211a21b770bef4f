// JSON forms of the exchange records. Readers are strict about what they use and blind to what they do
// not: a required key that is missing, null or of another JSON type fails the whole file, while unknown
// keys are skipped so that a newer writer's additions do not break an older reader.
#include "core/workspace/open_request.hpp"

#include <cctype>
#include <nlohmann/json.hpp>

#include "core/model/error.hpp"
#include "core/workspace/messages.hpp"

namespace vell {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Builds the decoding failures of one record kind ("打开请求", "打开回复").
class Reader {
 public:
  explicit Reader(std::string_view label) : label_(label) {}

  [[noreturn]] void fail(std::string_view text) const { throw VellError(std::string(label_) + std::string(text)); }
  [[noreturn]] void failKey(std::string_view text, std::string_view key) const {
    throw VellError(std::string(label_) + std::string(text) + std::string(key) + std::string(messages::kJsonKeyEnd));
  }

  const Json& object(const Json& json) const {
    if (!json.is_object()) fail(messages::kJsonNotObject);
    return json;
  }

  // The value of a key, or nullptr when the key is missing or null.
  static const Json* find(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
  }

  const Json& required(const Json& object, const char* key, std::string_view path) const {
    const Json* value = find(object, key);
    if (value == nullptr) failKey(messages::kJsonMissingKey, path);
    return *value;
  }

  std::string text(const Json& value, std::string_view path) const {
    if (!value.is_string()) failKey(messages::kJsonWrongType, path);
    return value.get<std::string>();
  }

  std::string requiredText(const Json& object, const char* key, std::string_view path) const {
    return text(required(object, key, path), path);
  }

  std::optional<std::string> optionalText(const Json& object, const char* key, std::string_view path) const {
    const Json* value = find(object, key);
    if (value == nullptr) return std::nullopt;
    return text(*value, path);
  }

  // An integer: a JSON number without fraction or exponent that fits 64 signed bits. Booleans and
  // numbers such as 1.0 are another type.
  std::int64_t requiredInteger(const Json& object, const char* key, std::string_view path) const {
    const Json& value = required(object, key, path);
    if (value.is_number_unsigned()) {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value > static_cast<std::uint64_t>(INT64_MAX)) failKey(messages::kJsonInvalidValue, path);
      return static_cast<std::int64_t>(unsigned_value);
    }
    if (!value.is_number_integer()) failKey(messages::kJsonWrongType, path);
    return value.get<std::int64_t>();
  }

  template <RawValueEnum E>
  E requiredCase(const Json& object, const char* key, std::string_view path) const {
    const std::string raw = requiredText(object, key, path);
    const std::optional<E> value = fromRawValue<E>(raw);
    if (!value) failKey(messages::kJsonInvalidValue, path);
    return *value;
  }

  // Exactly one JSON value in the whole text; white space around it is allowed.
  Json parse(std::string_view text) const {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) fail(messages::kJsonNotValid);
    return json;
  }

 private:
  std::string_view label_;
};

WorkspaceOpenResult decodeResult(const Reader& reader, const Json& object) {
  if (!object.is_object()) reader.failKey(messages::kJsonWrongType, "result");
  WorkspaceOpenResult result{
      .repository = reader.requiredText(object, "repository", "result.repository"),
      .mainRepository = reader.optionalText(object, "mainRepository", "result.mainRepository"),
      .selectedWorktree = reader.optionalText(object, "selectedWorktree", "result.selectedWorktree"),
      .presentation =
          reader.requiredCase<WorkspaceOpenResult::Presentation>(object, "presentation", "result.presentation"),
      .windowID = reader.requiredText(object, "windowID", "result.windowID"),
      .tabCount = reader.requiredInteger(object, "tabCount", "result.tabCount"),
  };
  if (!isUuidText(result.windowID)) reader.failKey(messages::kJsonInvalidValue, "result.windowID");
  for (char& c : result.windowID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

template <class T>
std::string encode(const T& value, std::string_view label) {
  const OrderedJson json = value;
  try {
    return json.dump();
  } catch (const nlohmann::json::type_error&) {
    // The only failure of dump() with the strict handler: a string that is not valid UTF-8. Replacing
    // the bytes would send another path than the one given, so the text is refused.
    throw VellError(std::string(label) + std::string(messages::kJsonNotUtf8));
  }
}

}  // namespace

WorkspaceOpenRequest WorkspaceOpenRequest::make(std::string repository, WorkspaceDestination destination,
                                                std::optional<std::string> windowRepository) {
  return WorkspaceOpenRequest{
      .version = protocolVersion,
      .repository = std::move(repository),
      .destination = destination,
      .windowRepository = std::move(windowRepository),
  };
}

void WorkspaceOpenRequest::validate() const {
  if (version != protocolVersion) throw VellError(std::string(messages::kOpenProtocolMismatch));
  const auto acceptablePath = [](const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
  };
  if (!acceptablePath(repository)) throw VellError(std::string(messages::kOpenRequestInvalidPaths));
  if (windowRepository && (!acceptablePath(*windowRepository) || destination != WorkspaceDestination::tab)) {
    throw VellError(std::string(messages::kOpenRequestInvalidPaths));
  }
}

WorkspaceOpenReply WorkspaceOpenReply::withResult(WorkspaceOpenResult result) {
  return WorkspaceOpenReply{.result = std::move(result), .error = std::nullopt};
}

WorkspaceOpenReply WorkspaceOpenReply::withError(std::string error) {
  return WorkspaceOpenReply{.result = std::nullopt, .error = std::move(error)};
}

bool isUuidText(std::string_view text) noexcept {
  if (text.size() != 36) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (index == 8 || index == 13 || index == 18 || index == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

void to_json(OrderedJson& json, const WorkspaceOpenRequest& request) {
  json = OrderedJson::object();
  json["version"] = request.version;
  json["repository"] = request.repository;
  json["destination"] = std::string(rawValue(request.destination));
  if (request.windowRepository) json["windowRepository"] = *request.windowRepository;
}

void to_json(OrderedJson& json, const WorkspaceOpenResult& result) {
  json = OrderedJson::object();
  json["repository"] = result.repository;
  if (result.mainRepository) json["mainRepository"] = *result.mainRepository;
  if (result.selectedWorktree) json["selectedWorktree"] = *result.selectedWorktree;
  json["presentation"] = std::string(rawValue(result.presentation));
  json["windowID"] = result.windowID;
  json["tabCount"] = result.tabCount;
}

void to_json(OrderedJson& json, const WorkspaceOpenReply& reply) {
  json = OrderedJson::object();
  if (reply.result) json["result"] = *reply.result;
  if (reply.error) json["error"] = *reply.error;
}

std::string encodeJson(const WorkspaceOpenRequest& request) { return encode(request, messages::kOpenRequestLabel); }
std::string encodeJson(const WorkspaceOpenResult& result) { return encode(result, messages::kOpenReplyLabel); }
std::string encodeJson(const WorkspaceOpenReply& reply) { return encode(reply, messages::kOpenReplyLabel); }

WorkspaceOpenRequest decodeWorkspaceOpenRequest(std::string_view text) {
  const Reader reader(messages::kOpenRequestLabel);
  const Json json = reader.parse(text);
  const Json& object = reader.object(json);
  return WorkspaceOpenRequest{
      .version = reader.requiredInteger(object, "version", "version"),
      .repository = reader.requiredText(object, "repository", "repository"),
      .destination = reader.requiredCase<WorkspaceDestination>(object, "destination", "destination"),
      .windowRepository = reader.optionalText(object, "windowRepository", "windowRepository"),
  };
}

WorkspaceOpenReply decodeWorkspaceOpenReply(std::string_view text) {
  const Reader reader(messages::kOpenReplyLabel);
  const Json json = reader.parse(text);
  const Json& object = reader.object(json);
  WorkspaceOpenReply reply{.result = std::nullopt, .error = reader.optionalText(object, "error", "error")};
  if (const Json* result = Reader::find(object, "result")) reply.result = decodeResult(reader, *result);
  return reply;
}

}  // namespace vell
