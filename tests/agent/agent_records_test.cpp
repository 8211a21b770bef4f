/*
 * Compares the agent provider enum and the agent settings record with literal texts: raw values,
 * JSON forms and complete error messages. The provider tests cover lookup by text, listing and
 * JSON conversion; the configuration tests encode and decode around the values of sample().
 * Refusals go through vellErrorText, whose result is compared with the whole message, so a
 * reworded message fails here too. The tests share no changing state and can run in any order.
 */
#include "core/agent/agent_records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using test::vellErrorText;

// The second row of the table holds near misses: lookup is exact, so another case or a trailing
// blank finds no provider.
TEST(AgentProviderTest, KnowsExactlyItsThreeRawValuesInOrder) {
  const struct {
    const char* text;
    std::optional<AgentProvider> provider;
  } cases[] = {
      {"codex", AgentProvider::codex}, {"qoder", AgentProvider::qoder}, {"grok", AgentProvider::grok},
      {"Codex", std::nullopt},         {"qoder ", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& example : cases) {
    EXPECT_EQ(fromRawValue<AgentProvider>(example.text), example.provider) << example.text;
  }
  // Compared as a sequence, so adding, dropping or reordering a provider fails here.
  const auto all = allCases<AgentProvider>();
  EXPECT_EQ(std::vector<AgentProvider>(all.begin(), all.end()),
            (std::vector<AgentProvider>{AgentProvider::codex, AgentProvider::qoder, AgentProvider::grok}));
  std::vector<std::string> described;
  for (const AgentProvider provider : all) {
    // Joins raw value, id, executable and display name into one text per provider, so that a
    // mismatch shows all four together. Only the display name differs from the rest, as in
    // "qoder|qoder|qoder|Qoder CLI".
    described.push_back(std::string(rawValue(provider)) + "|" + std::string(providerId(provider)) + "|" +
                        std::string(providerExecutable(provider)) + "|" + std::string(providerName(provider)));
  }
  EXPECT_EQ(described, (std::vector<std::string>{"codex|codex|codex|Codex", "qoder|qoder|qoder|Qoder CLI",
                                                 "grok|grok|grok|Grok Build"}));
}

// Both JSON types are tried because each needs the conversion to work for it. A string that is no
// raw value and a value of another type, null included, give different messages.
TEST(AgentProviderTest, IsEncodedAsItsRawValue) {
  EXPECT_EQ(nlohmann::json(AgentProvider::qoder).dump(), R"("qoder")");
  EXPECT_EQ(nlohmann::ordered_json(AgentProvider::codex).dump(), R"("codex")");
  EXPECT_EQ(nlohmann::json("grok").get<AgentProvider>(), AgentProvider::grok);
  const struct {
    nlohmann::json json;
    const char* error;
  } refused[] = {
      {"", "Agent 类型的值无效。"},    {"Codex", "Agent 类型的值无效。"},     {"qoder ", "Agent 类型的值无效。"},
      {5, "Agent 类型的值类型错误。"}, {nullptr, "Agent 类型的值类型错误。"},
  };
  for (const auto& example : refused) {
    EXPECT_EQ(vellErrorText([&] { (void)example.json.get<AgentProvider>(); }), example.error) << example.json;
  }
}

// Values that a tidying encoder would alter: a tilde that is not expanded, blanks around the
// model, non-ASCII text and a fractional time-out. The tests expect them back unchanged.
AgentConfiguration sample() {
  return AgentConfiguration{
      .executable = "~/bin/codex", .model = " m ", .language = "简体中文", .conventional = true, .timeout = 42.5};
}

TEST(AgentConfigurationTest, EncodesItsFiveKeysInOrderAndDecodesThemBack) {
  const std::string text = encodeJson(sample());
  EXPECT_EQ(text,
            R"({"executable":"~/bin/codex","model":" m ","language":"简体中文","conventional":true,"timeout":42.5})");
  const AgentConfiguration decoded = decodeAgentConfiguration(text);
  EXPECT_EQ(decoded.executable, "~/bin/codex");
  EXPECT_EQ(decoded.model, " m ");
  EXPECT_EQ(decoded.language, "简体中文");
  EXPECT_TRUE(decoded.conventional);
  // 42.5 is exact in binary, so plain equality is enough.
  EXPECT_EQ(decoded.timeout, 42.5);
}

TEST(AgentConfigurationTest, StoresATimeOutThatJsonCannotHoldAsOneThatDecodesAndClampsAlike) {
  const struct {
    double timeout;
    const char* stored;
    double decoded;
  } cases[] = {
      {std::numeric_limits<double>::infinity(), "1.7976931348623157e+308", std::numeric_limits<double>::max()},
      {-std::numeric_limits<double>::infinity(), "-1.7976931348623157e+308", std::numeric_limits<double>::lowest()},
      {std::numeric_limits<double>::quiet_NaN(), "0.0", 0},
  };
  for (const auto& example : cases) {
    AgentConfiguration configuration = sample();
    configuration.timeout = example.timeout;
    const std::string text = encodeJson(configuration);
    EXPECT_EQ(text,
              std::string(R"({"executable":"~/bin/codex","model":" m ","language":"简体中文","conventional":true,)") +
                  R"("timeout":)" + example.stored + "}");
    // The 17 digits written are enough to read back the very same double, so the comparison is
    // exact.
    EXPECT_EQ(decodeAgentConfiguration(text).timeout, example.decoded);
  }
}

TEST(AgentConfigurationTest, DecodesOnlyAllFiveKeysWithTheirTypes) {
  // Ends in a comma with the object still open; a case appends the remaining members and the
  // closing brace.
  const std::string head = R"({"executable":"codex","model":"","language":"English",)";
  // A null counts as a missing key, not as a wrong type, and 1 is not taken for true. An integer
  // time-out is accepted and read as a double.
  const struct {
    const char* name;
    std::string text;
    std::string error;  // empty: decodes, with a time-out of 30
  } cases[] = {
      {"an integer time-out", head + R"("conventional":false,"timeout":30})", ""},
      {"an extra key", head + R"("conventional":false,"timeout":30,"extra":[1]})", ""},
      {"no time-out", head + R"("conventional":false})", "Agent 设置缺少键：timeout。"},
      {"conventional as a number", head + R"("conventional":1,"timeout":30})",
       "Agent 设置的键类型错误：conventional。"},
      {"time-out as a text", head + R"("conventional":false,"timeout":"5"})", "Agent 设置的键类型错误：timeout。"},
      {"model null", R"({"executable":"codex","model":null,"language":"","conventional":false,"timeout":30})",
       "Agent 设置缺少键：model。"},
      {"an array", "[]", "Agent 设置必须是 JSON 对象。"},
      {"a number", "5", "Agent 设置必须是 JSON 对象。"},
      {"trailing bytes", head + R"("conventional":false,"timeout":30} x)", "Agent 设置不是有效的 JSON。"},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    if (example.error.empty()) {
      const AgentConfiguration decoded = decodeAgentConfiguration(example.text);
      EXPECT_EQ(decoded.executable, "codex");
      EXPECT_FALSE(decoded.conventional);
      EXPECT_EQ(decoded.timeout, 30.0);
    } else {
      EXPECT_EQ(vellErrorText([&] { (void)decodeAgentConfiguration(example.text); }), example.error);
    }
  }
  // A failed decoding leaves the target as it was.
  AgentConfiguration target = sample();
  // The faulty key comes after executable in the text. A decoder that filled the target key by key
  // would already have replaced "~/bin/codex" with "codex" when it threw, so the values must be
  // complete before any is stored.
  EXPECT_ANY_THROW(from_json(nlohmann::json::parse(head + R"("conventional":1,"timeout":30})"), target));
  EXPECT_EQ(target.executable, "~/bin/codex");
  EXPECT_EQ(target.timeout, 42.5);
}

}  // namespace
}  // namespace vell
