// The staged snapshot read for operations that already hold the service's gate (the commit-message
// agent, say). Blocking; throws as GitService::indexSnapshot does, without its root check.
#pragma once

#include "core/git/git_core.hpp"
#include "core/model/commit_records.hpp"

namespace vell::detail {

// HEAD, branch, write-tree, the staged patch and the staged file list of `root`, in this order;
// "请先暂存本次要提交的文件。" when the file list is empty (nothing differs from HEAD, or nothing is in
// the index before the first commit). Only with the gate held.
IndexSnapshot readIndexSnapshot(const CheckedRoot& root);

}  // namespace vell::detail
