/*
 * Pins down how JSON text becomes typed values and the exact message of each failure.
 * JsonReader::parse turns text into one value, object() takes it on if it is a JSON object, and
 * the JsonObject it returns reads keys by type, through nested objects if needed. Messages combine
 * the label of the JsonForm with the path of the key. Tests that look up keys hold the parsed
 * value in a local that outlives the JsonObject reading it.
 */
#include "core/model/json_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/model/error.hpp"
#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using test::vellErrorText;

enum class Shade { light, dark };

}  // namespace

// Has to stand in vell itself, since a namespace nested inside it, even an unnamed one, cannot
// specialize vell's template; hence the break between the two unnamed namespaces.
template <>
struct RawValues<Shade> {
  // A new case needs a row and a larger size. A size above the number of rows would still compile
  // and leave a value-initialized pair: light with an empty text.
  static constexpr std::array<std::pair<Shade, std::string_view>, 2> table{{
      {Shade::light, "light"},
      {Shade::dark, "dark"},
  }};
};

namespace {

constexpr JsonForm kForm{.label = "记录"};

TEST(JsonReaderTest, ParsesExactlyOneValue) {
  const JsonReader reader(kForm);
  EXPECT_EQ(reader.parse(" \n{\"a\":1}\t\r\n"), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(reader.parse("5"), nlohmann::json(5));  // a bare scalar is a value of its own by default
  EXPECT_EQ(reader.parse("[]", JsonTopLevel::objectOrArray), nlohmann::json::array());
  // All of these give one message, whatever went wrong. The last entry is 1,048,576 opening
  // brackets without a closing one, which must end in that ordinary error too.
  for (const std::string& text : std::vector<std::string>{
           "",
           " ",
           "{",
           "{\"a\":1} x",
           "{\"a\":1}{}",
           "{\"a\":1,}",
           "// note\n{}",
           "{\"a\":\"\xFF\"}",
           "{\"a\":\"\\ud800\"}",  // an unpaired surrogate
           "{\"a\":NaN}",
           std::string(1 << 20, '['),
       }) {
    EXPECT_EQ(vellErrorText([&] { (void)reader.parse(text); }), "记录不是有效的 JSON。") << text.substr(0, 20);
  }
  for (const char* scalar : {"5", "\"text\"", "null", "true"}) {
    EXPECT_EQ(vellErrorText([&] { (void)reader.parse(scalar, JsonTopLevel::objectOrArray); }), "记录不是有效的 JSON。")
        << scalar;
  }
  // Deep nesting is read and released without recursion trouble.
  const std::size_t depth = 100000;
  EXPECT_TRUE(reader.parse(std::string(depth, '[') + std::string(depth, ']'), JsonTopLevel::objectOrArray).is_array());
}

TEST(JsonReaderTest, TopLevelMustBeAnObject) {
  const JsonReader reader(kForm);
  for (const char* text : {"[]", "5", "null", "\"a\""}) {
    // parse() accepts all four texts with its default top level, so the refusal comes from
    // object() and has its own wording.
    EXPECT_EQ(vellErrorText([&] { (void)reader.object(reader.parse(text)); }), "记录必须是 JSON 对象。") << text;
  }
}

TEST(JsonReaderTest, RequiredKeysCheckPresenceAndType) {
  const nlohmann::json json = nlohmann::json::parse(R"({
    "text": "t", "integer": -9223372036854775808, "largest": 9223372036854775807, "number": 30,
    "fraction": 2.5, "boolean": false, "shade": "dark", "nested": {"inner": "i", "deeper": {"n": 1}},
    "null": null, "one": 1, "oneFloat": 1.0, "tooLarge": 9223372036854775808, "yes": true, "texts": ["t"],
    "Shade": "Dark", "unused": {"whatever": []}
  })");
  const JsonObject object = JsonReader(kForm).object(json);
  EXPECT_EQ(object.text("text"), "t");
  EXPECT_EQ(object.integer("integer"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(object.integer("largest"), std::numeric_limits<std::int64_t>::max());
  // number() also takes a JSON integer, so 30 reads as 30.0; integer() is stricter and refuses 1.0
  // below although its value is whole.
  EXPECT_EQ(object.number("number"), 30.0);
  EXPECT_EQ(object.number("fraction"), 2.5);
  EXPECT_FALSE(object.boolean("boolean"));
  EXPECT_EQ(object.rawValue<Shade>("shade"), Shade::dark);
  EXPECT_EQ(object.object("nested").text("inner"), "i");
  EXPECT_EQ(object.object("nested").object("deeper").integer("n"), 1);

  struct Case {
    std::function<void()> read;
    const char* message;
  };
  // Three outcomes are told apart: an absent or null key is missing, a value of another JSON type
  // is a type error, and a value of the right type that cannot be used is invalid. So "Dark" under
  // Shade is invalid and 1 under one is a type error, while tooLarge, one above the int64 maximum,
  // is still an integer and therefore invalid.
  const Case cases[] = {
      {[&] { (void)object.text("absent"); }, "记录缺少键：absent。"},
      {[&] { (void)object.text("null"); }, "记录缺少键：null。"},
      {[&] { (void)object.text("one"); }, "记录的键类型错误：one。"},
      {[&] { (void)object.text("texts"); }, "记录的键类型错误：texts。"},
      {[&] { (void)object.integer("text"); }, "记录的键类型错误：text。"},
      {[&] { (void)object.integer("oneFloat"); }, "记录的键类型错误：oneFloat。"},
      {[&] { (void)object.integer("yes"); }, "记录的键类型错误：yes。"},
      {[&] { (void)object.integer("tooLarge"); }, "记录的键取值无效：tooLarge。"},
      {[&] { (void)object.number("text"); }, "记录的键类型错误：text。"},
      {[&] { (void)object.number("yes"); }, "记录的键类型错误：yes。"},
      {[&] { (void)object.boolean("one"); }, "记录的键类型错误：one。"},
      {[&] { (void)object.rawValue<Shade>("Shade"); }, "记录的键取值无效：Shade。"},
      {[&] { (void)object.rawValue<Shade>("one"); }, "记录的键类型错误：one。"},
      {[&] { (void)object.object("text"); }, "记录的键类型错误：text。"},
      {[&] { (void)object.object("nested").text("absent"); }, "记录缺少键：nested.absent。"},
      {[&] { (void)object.object("nested").object("deeper").text("n"); }, "记录的键类型错误：nested.deeper.n。"},
      {[&] { object.object("nested").failInvalid("inner"); }, "记录的键取值无效：nested.inner。"},
      {[&] { (void)object.optionalText("one"); }, "记录的键类型错误：one。"},
      {[&] { (void)object.optionalInteger("text"); }, "记录的键类型错误：text。"},
      {[&] { (void)object.optionalBoolean("one"); }, "记录的键类型错误：one。"},
      {[&] { (void)object.optionalRawValue<Shade>("Shade"); }, "记录的键取值无效：Shade。"},
      {[&] { (void)object.optionalObject("texts"); }, "记录的键类型错误：texts。"},
  };
  for (const Case& c : cases) EXPECT_EQ(vellErrorText(c.read), c.message);
}

TEST(JsonReaderTest, OptionalKeysAreAbsentWhenMissingOrNull) {
  const nlohmann::json json = nlohmann::json::parse(R"({"null":null,"text":"t","one":1,"yes":true,"shade":"light"})");
  const JsonObject object = JsonReader(kForm).object(json);
  for (const char* key : {"null", "absent"}) {
    // has() is false for a null as well, so it cannot tell a null key from an absent one.
    EXPECT_FALSE(object.has(key)) << key;
    EXPECT_EQ(object.optionalText(key), std::nullopt) << key;
    EXPECT_EQ(object.optionalInteger(key), std::nullopt) << key;
    EXPECT_EQ(object.optionalBoolean(key), std::nullopt) << key;
    EXPECT_EQ(object.optionalRawValue<Shade>(key), std::nullopt) << key;
    EXPECT_FALSE(object.optionalObject(key).has_value()) << key;
  }
  EXPECT_EQ(object.optionalText("text"), "t");
  EXPECT_EQ(object.optionalInteger("one"), 1);
  EXPECT_EQ(object.optionalBoolean("yes"), true);
  EXPECT_EQ(object.optionalRawValue<Shade>("shade"), Shade::light);
}

TEST(JsonReaderTest, FormChoosesTheWrongTypeTextAndWhatNullMeans) {
  // wrongType replaces the words between label and key, and requiredNull turns a null under a
  // required key from missing into a type error. An absent key stays missing.
  const JsonForm form{.label = "身份", .wrongType = "的键不是文本：", .requiredNull = JsonNull::wrongType};
  const nlohmann::json json = nlohmann::json::parse(R"({"name":null,"email":1})");
  const JsonObject object = JsonReader(form).object(json);
  EXPECT_EQ(vellErrorText([&] { (void)object.text("name"); }), "身份的键不是文本：name。");
  EXPECT_EQ(vellErrorText([&] { (void)object.text("email"); }), "身份的键不是文本：email。");
  EXPECT_EQ(vellErrorText([&] { (void)object.text("absent"); }), "身份缺少键：absent。");
  EXPECT_EQ(object.optionalText("name"), std::nullopt);  // an optional null is still absent
}

TEST(JsonReaderTest, WholeDocumentRawValue) {
  const JsonReader reader(JsonForm{.label = "色调"});
  EXPECT_EQ(reader.rawValue<Shade>(nlohmann::json("dark")), Shade::dark);
  EXPECT_EQ(vellErrorText([&] { (void)reader.rawValue<Shade>(nlohmann::json("Dark")); }), "色调的值无效。");
  EXPECT_EQ(vellErrorText([&] { (void)reader.rawValue<Shade>(nlohmann::json(1)); }), "色调的值类型错误。");
}

}  // namespace
}  // namespace vell
