// The ref parser on arbitrary bytes: it never fails, and every short name is a tail of its full name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& ref : vell::GitParser::refs(input)) {
    if (!ref.fullName.ends_with(ref.name)) __builtin_trap();
    if (!vell::isValidUtf8(ref.fullName) || !vell::isValidUtf8(ref.name) || !vell::isValidUtf8(ref.upstream)) {
      __builtin_trap();
    }
    (void)ref.commitOID();
    (void)ref.trackedRemote();
  }
  return 0;
}
