// The worktree parser on arbitrary bytes: it never fails and every path it returns is absolute. Paths
// are normalised on the file system, which only reads metadata.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/git_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& worktree : vell::GitParser::worktrees(input)) {
    if (worktree.path.empty() || worktree.path.front() != '/') __builtin_trap();
    if (worktree.lockReason && (!worktree.locked || worktree.lockReason->empty())) __builtin_trap();
    if (worktree.pruneReason && (!worktree.prunable || worktree.pruneReason->empty())) __builtin_trap();
    (void)worktree.name();
    (void)worktree.branchLabel();
  }
  return 0;
}
