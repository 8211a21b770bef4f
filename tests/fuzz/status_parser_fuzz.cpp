// The status parser on arbitrary bytes: it either throws VellError or returns entries whose paths are
// non-empty valid UTF-8 taken from the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& change : vell::GitParser::status(input)) {
      if (change.path.empty() || !vell::isValidUtf8(change.path)) __builtin_trap();
      if (change.index > 0xFF || change.working > 0xFF) __builtin_trap();
      if (input.find(change.path) == std::string_view::npos) __builtin_trap();
      if (change.originalPath && (change.originalPath->empty() || !vell::isValidUtf8(*change.originalPath))) {
        __builtin_trap();
      }
      (void)change.status();
      (void)change.name();
      (void)change.directory();
    }
  } catch (const vell::VellError&) {
    // Malformed input is reported, never crashed on.
  }
  return 0;
}
