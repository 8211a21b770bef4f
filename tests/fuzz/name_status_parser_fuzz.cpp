// The name-status parser on arbitrary bytes: it never fails, and every entry's paths are non-empty
// pieces of the input, with a space in the worktree column.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/git_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto changes = vell::GitParser::nameStatus(input);
  // Each entry uses at least two fields of at least one byte and a separator between them.
  if (changes.size() > size / 3 + 1) __builtin_trap();
  for (const auto& change : changes) {
    if (change.path.empty() || input.find(change.path) == std::string_view::npos) __builtin_trap();
    if (change.path.find('\0') != std::string::npos) __builtin_trap();
    if (change.working != U' ' || change.index > 0xFF) __builtin_trap();
    if (change.originalPath) {
      if (change.originalPath->empty() || input.find(*change.originalPath) == std::string_view::npos) {
        __builtin_trap();
      }
      if (change.index != U'R' && change.index != U'C') __builtin_trap();
    }
    (void)change.staged();
    (void)change.name();
  }
  return 0;
}
