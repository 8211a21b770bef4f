// The per-file stash patch cut on arbitrary bytes: it returns or throws VellError, never reads past the
// input, and what it returns covers the patch part exactly, each text starting a section.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/error.hpp"
#include "core/model/stash_records.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const auto patches = vell::StashFilePatch::parse(input);
    std::string joined;
    for (const auto& patch : patches) {
      if (!patch.text.starts_with("diff --git ")) __builtin_trap();
      if (patch.file.path.empty() || patch.file.working != U' ') __builtin_trap();
      joined += patch.text;
    }
    if (!patches.empty()) {
      const std::string_view patchPart = input.substr(input.find(std::string_view("\0\0", 2)) + 2);
      if (joined != vell::decodeUtf8Lenient(patchPart) && vell::isValidUtf8(patchPart)) __builtin_trap();
    } else if (!input.empty()) {
      __builtin_trap();  // only empty output gives no patches
    }
  } catch (const vell::VellError&) {
  }
  return 0;
}
