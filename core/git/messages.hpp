// User-facing texts of GitService's command core and of its feature areas. One constant per text;
// texts that a name or a number completes end where that part is appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vell::detail::messages {

// Command core.
inline constexpr std::string_view kGitFailedPrefix = "Git 操作失败（";  // then the exit status
inline constexpr std::string_view kGitFailedSuffix = "）。";
inline constexpr std::string_view kNotRepository = "请选择普通 Git 仓库或工作树。";
inline constexpr std::string_view kNotRepositoryRoot = "此位置不是 Git 仓库或工作树的根目录：";  // then the path
inline constexpr std::string_view kHeadUnreadable = "无法读取当前工作树的 HEAD。";
inline constexpr std::string_view kRootChanged = "工作树目录已经变化，请重新打开仓库。";
inline constexpr std::string_view kHeadChanged = "HEAD 已被其他操作修改，请刷新后重试。";

// Validators and content fingerprints.
inline constexpr std::string_view kRefInvalid = "引用名称无效，请刷新分支列表。";
inline constexpr std::string_view kPathInvalid = "文件路径无效。";
inline constexpr std::string_view kParentOutsidePrefix = "路径的父目录已指向工作树之外：";  // then the path
inline constexpr std::string_view kParentOutsideSuffix = "。请手动检查。";
// Follows the path (the text begins with a space).
inline constexpr std::string_view kNotRegularSuffix =
    " 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。";

// Idle guard.
inline constexpr std::string_view kOperationInProgress = "请先解决冲突，完成或中止当前 Git 操作。";
inline constexpr std::string_view kIndexLocked = "Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。";

// Repository snapshot and history.
inline constexpr std::string_view kHistoryChanged = "提交历史已更新，请刷新后继续浏览。";
inline constexpr std::string_view kHistoryOffsetInvalid = "提交历史位置无效。";
inline constexpr std::string_view kCompareNeedsTwoBranches = "请至少选择两个分支进行分叉对比。";

// Staging, the staged snapshot and the commit.
inline constexpr std::string_view kNothingStaged = "请先暂存本次要提交的文件。";
inline constexpr std::string_view kCommitSubjectInvalid = "请填写有效的提交标题。";
inline constexpr std::string_view kStagedChanged = "暂存内容或分支已变化，请检查后重新提交。";

// Diffs of the worktree and of history commits.
inline constexpr std::string_view kSymlinkPrefix = "符号链接 → ";  // then the link's stored target
inline constexpr std::string_view kFileTooLarge = "文件超过 2 MB，请在外部编辑器中查看。";
inline constexpr std::string_view kBinaryFile = "二进制文件，无法显示文本差异。";
inline constexpr std::string_view kUntrackedPrefix = "未跟踪文件：";  // then the path, a line feed, the text
inline constexpr std::string_view kCommitIdInvalid = "提交标识无效，请刷新历史。";

// The texts that a value completes.
inline std::string gitFailed(std::int32_t status) {
  return std::string(kGitFailedPrefix) + std::to_string(status) + std::string(kGitFailedSuffix);
}
inline std::string notRepositoryRoot(std::string_view path) {
  return std::string(kNotRepositoryRoot) + std::string(path);
}
inline std::string parentOutside(std::string_view path) {
  return std::string(kParentOutsidePrefix) + std::string(path) + std::string(kParentOutsideSuffix);
}
inline std::string notRegular(std::string_view path) { return std::string(path) + std::string(kNotRegularSuffix); }

}  // namespace vell::detail::messages
