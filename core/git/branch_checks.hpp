// Internal to core/git: the checks that the branch and worktree operations share before they make a
// branch (branches.cpp). Callers hold the gate.
#pragma once

#include <optional>
#include <string>

#include "core/git/git_core.hpp"

namespace vell::detail {

// git's judgement of a new branch name (check-ref-format --branch): git's text when it refuses the
// name, "分支名称无效：" + name + "。" when it reads the name as another branch (it prints the branch
// that "@{-1}" or "@{upstream}" means, and creating under that spelling would act on that branch).
void requireBranchName(const CheckedRoot& root, const std::string& name);

// HEAD's branch is `expected`, both absent (detached) counting as equal; else "来源分支已变化，请重新创建。".
void requireCurrentBranch(const CheckedRoot& root, const std::optional<std::string>& expected);

}  // namespace vell::detail
