// How a path given to the root check must relate to its worktree.
#pragma once

namespace vell {

// insideWorktree: any path inside a worktree names it; exactRoot: only the worktree's top level does.
enum class RootRequirement { insideWorktree, exactRoot };

}  // namespace vell
