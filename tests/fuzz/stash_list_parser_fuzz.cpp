// The stash listing readers on arbitrary bytes: they never fail, every entry's object id is non-empty
// and trimmed, and a token match is always 40 or 64 characters long.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/stash_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto entries = vell::readStashList(input);
  // Each entry uses three pieces, so at least two separators and one byte of object id.
  if (entries.size() > size / 3 + 1) __builtin_trap();
  for (const auto& entry : entries) {
    if (entry.oid.empty() || entry.oid.find('\0') != std::string::npos) __builtin_trap();
    if (entry.name.find('\0') != std::string::npos || entry.message.find('\0') != std::string::npos) __builtin_trap();
  }
  // The first bytes as the token, the rest as the listing.
  const std::size_t split = size == 0 ? 0 : data[0] % (size < 16 ? size : 16);
  const std::string_view token = input.substr(0, split);
  if (const auto found = vell::findStashWithToken(input.substr(split), token)) {
    if (found->size() != 40 && found->size() != 64) __builtin_trap();
  }
  return 0;
}
