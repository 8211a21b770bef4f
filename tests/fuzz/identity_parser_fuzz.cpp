// The `git var` identity parser on arbitrary bytes: it either refuses with its one message or returns a
// name without spaces or tabs at its ends and an address without "<", both valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const vell::GitCommitIdentity identity = vell::GitParser::identity(input);
    if (!vell::isValidUtf8(identity.name) || !vell::isValidUtf8(identity.email)) __builtin_trap();
    if (identity.email.find('<') != std::string::npos) __builtin_trap();
    if (vell::trimSpacesAndTabs(identity.name) != identity.name) __builtin_trap();
  } catch (const vell::VellError& error) {
    if (std::string_view(error.what()) != "无法解析 Git 提交身份。") __builtin_trap();
  }
  return 0;
}
