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
