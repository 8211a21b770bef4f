// JsonReader: the one way the library reads a record's JSON form (exchange files, settings, agent
// replies, scan records, the commit identity). A record's decoder parses the text, takes the top-level
// object and asks it for required and optional keys of a JSON type:
//
//   const JsonReader reader(JsonForm{.label = messages::kOpenRequestLabel});
//   const nlohmann::json json = reader.parse(text);
//   const JsonObject request = reader.object(json);
//   return WorkspaceOpenRequest{.version = request.integer("version"),
//                               .repository = request.text("repository"), ...};
//
// Every failure is a VellError whose text opens with the record's label and names the key, a nested
// key as "result.presentation": label + "不是有效的 JSON。" (a syntax error, ill-formed UTF-8, an
// unpaired surrogate escape, bytes after the value), label + "必须是 JSON 对象。", label + "缺少键：" +
// key + "。", label + "的键类型错误：" + key + "。" (the form may name another text for this one),
// label + "的键取值无效：" + key + "。". Keys that a decoder does not ask for are ignored; an optional
// key that is missing or null is absent. Pure, no I/O; readers and objects are values, safe to use
// from several threads at once.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/messages.hpp"
#include "core/model/raw_value.hpp"

namespace vell {

// How a null value of a required key is reported.
enum class JsonNull {
  missing,    // as a missing key
  wrongType,  // as a value of the wrong type
};

// Which top-level values parse() accepts.
enum class JsonTopLevel {
  anyValue,       // any JSON value, a bare number or text included
  objectOrArray,  // an object or an array only; a bare scalar is not a JSON document
};

// How one record kind reports its decoding failures.
struct JsonForm {
  std::string_view label;                                 // opens every message: "打开请求", "提交身份"
  std::string_view wrongType = messages::kJsonWrongType;  // between the label and a key of the wrong type
  JsonNull requiredNull = JsonNull::missing;
};

// One JSON object of a document, with the key path it was reached by. It refers to the value it was
// made from, which must outlive it.
class JsonObject {
 public:
  // Required keys: a missing key (and null, as the form says), a value of another JSON type or a value
  // outside what the type allows throws.
  [[nodiscard]] std::string text(std::string_view key) const;
  // A JSON integer that fits 64 signed bits; 1.5, 1.0 and booleans are another type, a larger
  // integer an invalid value.
  [[nodiscard]] std::int64_t integer(std::string_view key) const;
  // Any JSON number, integer or not, as a double.
  [[nodiscard]] double number(std::string_view key) const;
  [[nodiscard]] bool boolean(std::string_view key) const;
  // A text that is one of E's raw values (exact, case-sensitive); another text is an invalid value.
  template <RawValueEnum E>
  [[nodiscard]] E rawValue(std::string_view key) const {
    const std::optional<E> value = fromRawValue<E>(text(key));
    if (!value) failInvalid(key);
    return *value;
  }
  // A nested object, whose keys are named "key.inner" in its failures.
  [[nodiscard]] JsonObject object(std::string_view key) const;

  // Optional keys: absent when missing or null; a value of another type throws as above.
  [[nodiscard]] std::optional<std::string> optionalText(std::string_view key) const;
  [[nodiscard]] std::optional<std::int64_t> optionalInteger(std::string_view key) const;
  [[nodiscard]] std::optional<bool> optionalBoolean(std::string_view key) const;
  template <RawValueEnum E>
  [[nodiscard]] std::optional<E> optionalRawValue(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return rawValue<E>(key);
  }
  [[nodiscard]] std::optional<JsonObject> optionalObject(std::string_view key) const;

  // True when the key is present and not null.
  [[nodiscard]] bool has(std::string_view key) const;

  // Throws the invalid-value failure for a key whose value the decoder refuses on grounds of its own
  // (a malformed UUID, say).
  [[noreturn]] void failInvalid(std::string_view key) const;

 private:
  friend class JsonReader;
  JsonObject(JsonForm form, const nlohmann::json* json, std::string prefix)
      : form_(form), json_(json), prefix_(std::move(prefix)) {}

  [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
  [[nodiscard]] const nlohmann::json& required(std::string_view key) const;
  [[nodiscard]] std::string path(std::string_view key) const;
  [[noreturn]] void failKey(std::string_view text, std::string_view key) const;

  JsonForm form_;
  const nlohmann::json* json_;
  std::string prefix_;  // "" at the top level, else the parent keys and a "."
};

class JsonReader {
 public:
  explicit JsonReader(JsonForm form) noexcept : form_(form) {}

  // Exactly one JSON value from the whole text, white space around it allowed.
  [[nodiscard]] nlohmann::json parse(std::string_view text, JsonTopLevel topLevel = JsonTopLevel::anyValue) const;

  // The top-level object of a document; refers to `json`, which must outlive it.
  [[nodiscard]] JsonObject object(const nlohmann::json& json) const;

  // A whole document that is one text: a value of another type is label + "的值类型错误。", a text
  // that is not one of E's raw values label + "的值无效。".
  template <RawValueEnum E>
  [[nodiscard]] E rawValue(const nlohmann::json& json) const {
    if (!json.is_string()) fail(messages::kJsonValueWrongType);
    const std::optional<E> value = fromRawValue<E>(json.get_ref<const std::string&>());
    if (!value) fail(messages::kJsonValueInvalid);
    return *value;
  }

  // Throws label + text.
  [[noreturn]] void fail(std::string_view text) const;

 private:
  JsonForm form_;
};

}  // namespace vell
