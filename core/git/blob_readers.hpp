// Internal to core/git: the readers of one version of one file for the two-sided comparison. A
// version that does not exist is an empty side; anything that is not one plain file version is
// refused with its own text. They take no gate: the gated comparison calls them.
#pragma once

#include <string>

#include "core/git/git_core.hpp"
#include "core/platform/bytes.hpp"

namespace vell::detail {

// The stage-0 index entry of `path` (git's spelling of it: empty and "." components dropped); empty
// when the index has none. "暂存区在此路径没有单一文本版本。" for several stages or a submodule.
Bytes indexBlob(const CheckedRoot& root, const std::string& path);

// The entry of `path` in `tree` (40 or 64 hexadecimal digits, else "提交标识无效，请刷新历史。" before
// git runs); empty for an empty tree-ish or a tree without the path. "此路径不是普通文本文件。" for a
// directory or a submodule. A link's content is its target.
Bytes treeBlob(const CheckedRoot& root, const std::string& tree, const std::string& path);

// The object's content, at most 2 MiB (the runner's output-limit text beyond).
Bytes blob(const CheckedRoot& root, const std::string& oid);

// The worktree file below root.topLevel(), read without git: empty when missing, a link's target for
// a link, never a FIFO or device waited on. "文件已移出当前工作树，无法导出比较。" when its parent
// resolves outside the root, "此路径不是普通文本文件。", "文件超过 2 MB，无法导出比较。" over 2,097,152
// bytes, "无法读取工作区文件：" + the system's text when it cannot be opened.
Bytes workingBlob(const CheckedRoot& root, const std::string& path);

}  // namespace vell::detail
