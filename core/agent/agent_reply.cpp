// Validating the agent's reply: text that an external program printed becomes a commit message only
// when it is exactly one JSON object with a string subject and a string body, optionally inside one
// Markdown code fence, and the subject and body are within their limits. Pure: no files, no processes.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/agent/agent_service.hpp"
#include "core/agent/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/json_reader.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

constexpr std::string_view kFence = "```";
// Limits in user-perceived characters.
constexpr std::size_t kLongestSubject = 200;
constexpr std::size_t kLongestBody = 20000;

[[noreturn]] void fail(std::string_view message) { throw VellError(std::string(message)); }

bool startsWithFence(std::string_view line) { return line.substr(0, kFence.size()) == kFence; }

// The text between an opening fence line and a closing one, when the trimmed reply has both and at
// least one line between them; else the reply unchanged. Not trimmed again.
std::string_view withoutFence(std::string_view reply) {
  if (!startsWithFence(reply)) return reply;
  const auto firstBreak = reply.find('\n');
  const auto lastBreak = reply.rfind('\n');
  // Fewer than three lines, or a last line that is no fence: left as it is.
  if (firstBreak == std::string_view::npos || lastBreak == firstBreak) return reply;
  if (!startsWithFence(reply.substr(lastBreak + 1))) return reply;
  return reply.substr(firstBreak + 1, lastBreak - firstBreak - 1);
}

struct Members {
  std::string subject;
  std::string body;
};

// Any failure here, the JSON reader's included, is the same refusal; the reader's own text is dropped.
Members readMembers(std::string_view text) {
  try {
    const JsonReader reader(JsonForm{.label = messages::kReplyLabel});
    const nlohmann::json reply = reader.parse(text, JsonTopLevel::objectOrArray);
    const JsonObject members = reader.object(reply);
    return Members{.subject = members.text("subject"), .body = members.text("body")};
  } catch (const VellError&) {
    fail(messages::kReplyNotCommitJson);
  }
}

// A text of n bytes has at most n characters, so short texts are not counted.
bool atMostCharacters(std::string_view text, std::size_t limit) {
  return text.size() <= limit || graphemeCount(text) <= limit;
}

bool hasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

CommitMessage AgentService::parse(std::string_view reply) {
  const std::string trimmed = trimWhitespace(reply);
  const Members members = readMembers(withoutFence(trimmed));
  std::string subject = trimWhitespace(members.subject);
  const bool valid = !subject.empty() && !hasAny(subject, std::string_view("\n\r\0", 3)) &&
                     members.body.find('\0') == std::string::npos && atMostCharacters(subject, kLongestSubject) &&
                     atMostCharacters(members.body, kLongestBody);
  if (!valid) fail(messages::kReplyInvalidMessage);
  return CommitMessage{.subject = std::move(subject), .body = trimWhitespace(members.body)};
}

}  // namespace vell
