/*
 * Feeds hand-written agent answers to AgentService::parse, which returns a commit message or
 * throws; no agent is run. The tests are split by outcome: accepted answers, answers of the wrong
 * shape, and well-formed objects whose subject or body breaks a rule. The two kinds of refusal
 * have one message each, so a case in the wrong list fails. repeat() and reply() build the inputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/agent/agent_service.hpp"
#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using test::vellErrorText;

// "e" and a combining acute accent: one user-perceived character, two code points, three bytes.
const std::string kAccented = "e\xCC\x81";

// Counts pieces, not bytes: 200 times kAccented is 200 characters, 400 code points and 600 bytes.
std::string repeat(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t index = 0; index < count; ++index) text += piece;
  return text;
}

// Puts both texts between the quotes without escaping them. A "\\n" in a case is therefore a JSON
// escape that becomes a line break when parsed, and a bare quote would break the object.
std::string reply(const std::string& subject, const std::string& body) {
  return R"({"subject":")" + subject + R"(","body":")" + body + R"("})";
}

// The limits count user-perceived characters, so 200 accented letters fit although they take 600
// bytes. The subject is measured after trimming: 200 letters with a blank on each side are
// accepted. A last line that begins with the fence closes it even when text follows.
TEST(AgentReplyTest, AcceptsOneObjectBareOrInOneFence) {
  const std::string object = R"({"subject":"Add a","body":"Body"})";
  const struct {
    const char* name;
    std::string reply;
    std::string subject;
    std::string body;
  } cases[] = {
      {"bare", object, "Add a", "Body"},
      {"fence tagged json", "```json\n" + object + "\n```", "Add a", "Body"},
      {"bare fence", "```\n" + object + "\n```", "Add a", "Body"},
      {"fence over several lines", "```json\n{\n\"subject\": \"Add a\",\n\"body\": \"Body\"\n}\n```", "Add a", "Body"},
      {"white space, blank lines and CR around the fence", "\r\n\n  ```json\r\n" + object + "\r\n```  \r\n\n", "Add a",
       "Body"},
      {"CR LF inside the JSON", "{\r\n\"subject\": \"Add a\",\r\n\"body\": \"Body\"\r\n}", "Add a", "Body"},
      {"a closing fence with text after it", "```json\n" + object + "\n``` done", "Add a", "Body"},
      {"extra members ignored", R"({"subject":"Add a","body":"Body","notes":[1,{"x":null}]})", "Add a", "Body"},
      {"empty body", reply("Add a", ""), "Add a", ""},
      {"subject trimmed, inner tab kept",
       reply(" \\t\xE3\x80\x80"
             "Fix\\tthis \\n",
             ""),
       "Fix\tthis", ""},
      {"body trimmed of blank lines, inner ones kept", reply("A", "\\n\\n  Line 1\\n\\nLine 2\\n \\n"), "A",
       "Line 1\n\nLine 2"},
      {"escaped characters", reply("Caf\\u00e9", "\\ud83d\\ude00"), "Caf\xC3\xA9", "\xF0\x9F\x98\x80"},
      {"subject of 200 characters", reply(repeat(kAccented, 200), ""), repeat(kAccented, 200), ""},
      {"subject of 200 characters and a blank each side", reply(" " + repeat(kAccented, 200) + " ", ""),
       repeat(kAccented, 200), ""},
      {"body of 20000 characters", reply("A", repeat(kAccented, 20000)), "A", repeat(kAccented, 20000)},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    const CommitMessage message = AgentService::parse(example.reply);
    EXPECT_EQ(message.subject, example.subject);
    EXPECT_EQ(message.body, example.body);
  }
}

// Every case ends in the same message, whether the text is no JSON, no object, or lacks a string
// under one of the two keys. The long runs of brackets nest so deeply that parsing or freeing them
// by recursion could exhaust the stack; they too must end as an ordinary refusal.
TEST(AgentReplyTest, RefusesEveryOtherShape) {
  const std::string object = R"({"subject":"Add a","body":""})";
  const std::vector<std::string> replies = {
      "",
      "Sure! Here is your message.",
      "```" + object + "\n```",            // two lines: not unwrapped
      "```json\n" + object + "\nThanks!",  // the last line is no fence
      "```json\n```",
      "```\n\n```",
      object + " and more",
      R"([{"subject":"Add a","body":""}])",
      "5",
      R"("Add a")",
      "null",
      R"({"subject":5,"body":""})",
      R"({"subject":"Add a"})",
      R"({"body":""})",
      R"({"subject":"Add a","body":null})",
      R"({"subject":true,"body":""})",
      R"({"subject":"Add a","body":["x"]})",
      R"({"subject":{"text":"Add a"},"body":""})",
      R"({"subject":"\ud800","body":""})",  // an unpaired surrogate
      std::string(2 * 1024 * 1024, '['),
      repeat("[", 100000) + repeat("]", 100000),
  };
  for (const auto& text : replies) {
    // Cut short because one input is 2 MiB long.
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(vellErrorText([&] { (void)AgentService::parse(text); }),
              "Agent 未返回有效的提交说明 JSON。原有草稿保持不变。");
  }
}

// These are all valid objects with two strings, so they get past the shape check. They fail on the
// decoded text: a subject of white space alone, a line break or NUL that arrived as an escape, or
// one character over the limit, 201 or 20001. Unlike the subject, the body is measured with its
// outer blanks.
TEST(AgentReplyTest, RefusesEmptyLongOrBrokenSubjectsAndBodies) {
  const std::vector<std::string> replies = {
      reply("", "Body"),
      reply(" \\t\\n\xE3\x80\x80", "Body"),
      reply("Add\\na", ""),
      reply("Add\\ra", ""),
      reply("Add\\r\\na", ""),
      reply("Add\\u0000a", ""),
      reply("Add a", "Body\\u0000"),
      reply(repeat(kAccented, 201), ""),
      reply("Add a", repeat(kAccented, 20001)),
      reply("Add a", repeat("x", 20000) + " "),  // counted before trimming
  };
  for (const auto& text : replies) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(vellErrorText([&] { (void)AgentService::parse(text); }),
              "Agent 返回的提交说明为空、过长或包含无效字符。");
  }
}

}  // namespace
}  // namespace vell
