// The JSON reader on arbitrary bytes: parsing and reading keys of every type either succeed or throw
// VellError; no other exception (none of nlohmann's) leaves the reader, in either top-level mode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/error.hpp"
#include "core/model/json_reader.hpp"

namespace {

void readKeys(const vell::JsonObject& object) {
  const auto attempt = [](auto read) {
    try {
      read();
    } catch (const vell::VellError&) {
      // A missing key or a wrong type is reported, never crashed on.
    }
  };
  for (const std::string_view key : {"a", "b", "text", ""}) {
    attempt([&] { (void)object.text(key); });
    attempt([&] { (void)object.integer(key); });
    attempt([&] { (void)object.number(key); });
    attempt([&] { (void)object.boolean(key); });
    attempt([&] { (void)object.optionalText(key); });
    attempt([&] { (void)object.optionalInteger(key); });
    attempt([&] { (void)object.object(key).optionalText(key); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const vell::JsonReader reader(vell::JsonForm{.label = "fuzz"});
  for (const auto topLevel : {vell::JsonTopLevel::anyValue, vell::JsonTopLevel::objectOrArray}) {
    try {
      const nlohmann::json json = reader.parse(input, topLevel);
      if (topLevel == vell::JsonTopLevel::objectOrArray && !json.is_object() && !json.is_array()) __builtin_trap();
      readKeys(reader.object(json));
    } catch (const vell::VellError&) {
      // Not JSON, or not an object.
    }
  }
  return 0;
}
