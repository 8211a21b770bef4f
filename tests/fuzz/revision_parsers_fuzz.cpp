// The status-header, left-right count and first-parent pass parsers on arbitrary bytes: none fails,
// an upstream is valid UTF-8 and comes from a header record, and a pass never holds more commits than
// asked for, none of them empty or holding a line feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto upstream = vell::GitParser::statusUpstream(input)) {
    if (!vell::isValidUtf8(*upstream) || !input.starts_with("# ")) __builtin_trap();
  }
  (void)vell::GitParser::leftRightCounts(input);
  const std::int64_t passSize = size % 7;
  const auto pass = vell::GitParser::firstParentPass(input, passSize);
  if (static_cast<std::int64_t>(pass.commits.size()) > passSize) __builtin_trap();
  if (pass.next && static_cast<std::int64_t>(pass.commits.size()) != passSize) __builtin_trap();
  for (const auto& oid : pass.commits) {
    if (oid.empty() || oid.find('\n') != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
