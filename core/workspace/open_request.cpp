// JSON forms of the exchange records, read through the JSON reader. Readers are strict about what they
// use and blind to what they do not: a required key that is missing, null or of another JSON type fails
// the whole file, while unknown keys are skipped so that a newer writer's additions do not break an
// older reader.
#include "core/workspace/open_request.hpp"

#include <cctype>
#include <nlohmann/json.hpp>

#include "core/model/error.hpp"
#include "core/model/json_reader.hpp"
#include "core/workspace/messages.hpp"

namespace vell {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The label is the one encodeJson() passes to encode() as well, so a request's errors name the
// same record whether it was being read or written.
constexpr JsonForm kRequestForm{.label = messages::kOpenRequestLabel};
constexpr JsonForm kReplyForm{.label = messages::kOpenReplyLabel};

// Takes the reply's inner object. The initializers run in field order, so with several bad keys
// the first in that order is reported, and an exception here loses the whole reply, including an
// error text beside the result.
WorkspaceOpenResult decodeResult(const JsonObject& object) {
  WorkspaceOpenResult result{
      .repository = object.text("repository"),
      .mainRepository = object.optionalText("mainRepository"),
      .selectedWorktree = object.optionalText("selectedWorktree"),
      .presentation = object.rawValue<WorkspaceOpenResult::Presentation>("presentation"),
      .windowID = object.text("windowID"),
      .tabCount = object.integer("tabCount"),
  };
  if (!isUuidText(result.windowID)) object.failInvalid("windowID");
  // The check above leaves just hexadecimal digits and hyphens, so this changes a to f alone:
  // "3f2a" becomes "3F2A". Window IDs can then be compared as plain texts. The cast to unsigned
  // char is needed because toupper is undefined for a negative char.
  for (char& c : result.windowID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

template <class T>
std::string encode(const T& value, std::string_view label) {
  // The conversion picks the to_json overload for T. The ordered type keeps the keys as inserted;
  // plain nlohmann::json would sort them by name.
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

// Fills in the fields without checking them; a relative path passes here and is refused by
// validate().
WorkspaceOpenRequest WorkspaceOpenRequest::make(std::string repository, WorkspaceDestination destination,
                                                std::optional<std::string> windowRepository) {
  return WorkspaceOpenRequest{
      .version = protocolVersion,
      .repository = std::move(repository),
      .destination = destination,
      .windowRepository = std::move(windowRepository),
  };
}

// Decoding accepts any integer as the version, so this is where another protocol is turned away.
// Version 2 with a relative path reports the mismatch, not the path.
void WorkspaceOpenRequest::validate() const {
  if (version != protocolVersion) throw VellError(std::string(messages::kOpenProtocolMismatch));
  // Looks at the text alone, not at the file system, so "/a/../b" passes. The empty test must come
  // before front(). A JSON escape can put a NUL into the string, and a C path call would then stop
  // at it and open "/a" for "/a\0b".
  const auto acceptablePath = [](const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
  };
  if (!acceptablePath(repository)) throw VellError(std::string(messages::kOpenRequestInvalidPaths));
  // An absent window repository is fine with every destination, tab included. "/w" passes with tab
  // and throws with window or reuse.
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

// The length test makes the fixed indexes valid: 8+1+4+1+4+1+4+1+12 is 36, which puts the hyphens
// at 8, 13, 18 and 23. Version and variant digits are not looked at.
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
  // Written as its table text, such as "tab", so reordering the enum does not change the file.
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
  // Without this a reply holding neither field would be written as null, which the decoder refuses
  // because it is no object; with it the text is {}.
  json = OrderedJson::object();
  if (reply.result) json["result"] = *reply.result;
  if (reply.error) json["error"] = *reply.error;
}

std::string encodeJson(const WorkspaceOpenRequest& request) { return encode(request, messages::kOpenRequestLabel); }
std::string encodeJson(const WorkspaceOpenResult& result) { return encode(result, messages::kOpenReplyLabel); }
std::string encodeJson(const WorkspaceOpenReply& reply) { return encode(reply, messages::kOpenReplyLabel); }

// Does not call validate(), so a request of another version or with a relative path decodes; the
// caller has to validate it before acting on it.
WorkspaceOpenRequest decodeWorkspaceOpenRequest(std::string_view text) {
  const JsonReader reader(kRequestForm);
  const Json json = reader.parse(text);
  const JsonObject request = reader.object(json);
  return WorkspaceOpenRequest{
      .version = request.integer("version"),
      .repository = request.text("repository"),
      .destination = request.rawValue<WorkspaceDestination>("destination"),
      .windowRepository = request.optionalText("windowRepository"),
  };
}

// Does not insist on exactly one of the two fields: {} gives a reply with neither, and a text with
// both keeps both.
WorkspaceOpenReply decodeWorkspaceOpenReply(std::string_view text) {
  const JsonReader reader(kReplyForm);
  const Json json = reader.parse(text);
  const JsonObject object = reader.object(json);
  WorkspaceOpenReply reply{.result = std::nullopt, .error = object.optionalText("error")};
  if (const auto result = object.optionalObject("result")) reply.result = decodeResult(*result);
  return reply;
}

}  // namespace vell
