// The worktree parser on arbitrary bytes: it never fails, every path it returns is non-empty valid UTF-8,
// and a reason is only kept for a locked or prunable entry. The parser touches no file system.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& worktree : vell::GitParser::worktrees(input)) {
    if (worktree.path.empty() || !vell::isValidUtf8(worktree.path)) __builtin_trap();
    if (worktree.lockReason && (!worktree.locked || worktree.lockReason->empty())) __builtin_trap();
    if (worktree.pruneReason && (!worktree.prunable || worktree.pruneReason->empty())) __builtin_trap();
    (void)worktree.name();
    (void)worktree.branchLabel();
  }
  return 0;
}
