// The commit parser and the scalar readers on arbitrary bytes: VellError or well-formed commits whose
// timestamps read back to the same instants.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)vell::GitParser::integer(input);
  (void)vell::GitParser::dateTime(input);
  try {
    for (const auto& commit : vell::GitParser::commits(input)) {
      if (vell::GitParser::dateTime(commit.authoredTimestamp) != commit.authoredAt) __builtin_trap();
      if (vell::GitParser::dateTime(commit.committedTimestamp) != commit.committedAt) __builtin_trap();
      if (!vell::isValidUtf8(commit.subject) || !vell::isValidUtf8(commit.body)) __builtin_trap();
      for (const auto& parent : commit.parents) {
        if (parent.empty() || parent.find(' ') != std::string_view::npos) __builtin_trap();
      }
    }
  } catch (const vell::VellError&) {
    // Malformed input is reported, never crashed on.
  }
  return 0;
}
