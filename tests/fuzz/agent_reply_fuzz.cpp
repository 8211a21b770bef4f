// The agent reply's reader on arbitrary text: it either throws VellError with one of its two messages
// or returns a subject and body within the limits, trimmed, taken from valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/agent/agent_service.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const vell::CommitMessage message = vell::AgentService::parse(input);
    const std::string& subject = message.subject;
    if (subject.empty() || subject.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
      __builtin_trap();
    }
    if (message.body.find('\0') != std::string::npos) __builtin_trap();
    if (vell::graphemeCount(subject) > 200 || vell::graphemeCount(message.body) > 20000) __builtin_trap();
    if (!vell::isValidUtf8(subject) || !vell::isValidUtf8(message.body)) __builtin_trap();
    if (vell::trimWhitespace(subject) != subject || vell::trimWhitespace(message.body) != message.body) {
      __builtin_trap();
    }
  } catch (const vell::VellError& error) {
    const std::string_view text = error.what();
    if (text != "Agent 未返回有效的提交说明 JSON。原有草稿保持不变。" &&
        text != "Agent 返回的提交说明为空、过长或包含无效字符。") {
      __builtin_trap();
    }
  }
  return 0;
}
