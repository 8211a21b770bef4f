// User-facing texts of the shared records, the parsers, the JSON reader and the record codings. One constant per text.
#pragma once

#include <string_view>

namespace vell::messages {

// The cancellation of a blocking call (CancellationError::what(), and a git child stopped on request).
inline constexpr std::string_view kCancelled = "操作已取消。";

// Parsers of git's output.
inline constexpr std::string_view kStatusUnreadable = "无法解析 Git 文件状态。";
inline constexpr std::string_view kStatusPathNotUtf8 = "此仓库包含非 UTF-8 文件名，请先用 Git 命令行处理。";
inline constexpr std::string_view kRenameIncomplete = "Git 重命名记录不完整。";
inline constexpr std::string_view kRenameSourceNotUtf8 = "重命名路径不是有效 UTF-8。";
inline constexpr std::string_view kHistoryUnreadable = "无法解析提交历史。";
inline constexpr std::string_view kCommitDateUnreadable = "无法解析提交时间。";
inline constexpr std::string_view kStashPatchUnreadable = "无法按文件读取储藏差异。";

inline constexpr std::string_view kIdentityUnreadable = "无法解析 Git 提交身份。";

// Labels of records.
inline constexpr std::string_view kNoCommitsYet = "尚无提交";
inline constexpr std::string_view kDetachedHeadPrefix = "Detached HEAD · ";

// Captions of the two sides of a file comparison.
inline constexpr std::string_view kComparisonHeadPrefix = "HEAD ";  // then the first 8 characters of HEAD
inline constexpr std::string_view kComparisonIndex = "Index";
inline constexpr std::string_view kComparisonWorkingTree = "Working Tree";
inline constexpr std::string_view kComparisonBeforeFirstCommit = "空白（首次提交）";
inline constexpr std::string_view kComparisonParentPrefix = "父提交 ";  // then the first 8 characters of the parent
inline constexpr std::string_view kComparisonRootCommit = "空白（首个提交）";

// The JSON reader: a record's label comes first; after the key texts come the key's name (a nested key
// as "result.presentation") and kJsonKeyEnd.
inline constexpr std::string_view kJsonNotValid = "不是有效的 JSON。";
inline constexpr std::string_view kJsonNotObject = "必须是 JSON 对象。";
inline constexpr std::string_view kJsonMissingKey = "缺少键：";
inline constexpr std::string_view kJsonWrongType = "的键类型错误：";
inline constexpr std::string_view kJsonInvalidValue = "的键取值无效：";
inline constexpr std::string_view kJsonKeyEnd = "。";
inline constexpr std::string_view kJsonValueWrongType = "的值类型错误。";
inline constexpr std::string_view kJsonValueInvalid = "的值无效。";

// The commit identity's JSON form: its label, and its text for a key that is not a string.
inline constexpr std::string_view kIdentityLabel = "提交身份";
inline constexpr std::string_view kIdentityKeyNotText = "的键不是文本：";

// Pull strategies' labels.
inline constexpr std::string_view kPullFastForwardLabel = "仅快进";
inline constexpr std::string_view kPullMergeLabel = "Merge";
inline constexpr std::string_view kPullRebaseLabel = "Rebase";

// Labels of the file actions.
inline constexpr std::string_view kFileActionDiscardUnstaged = "丢弃未暂存改动";
inline constexpr std::string_view kFileActionDiscardAll = "丢弃全部改动，包括已暂存";
inline constexpr std::string_view kFileActionUntrack = "停止跟踪并保留本地文件";
inline constexpr std::string_view kFileActionTrash = "移到废纸篓";

}  // namespace vell::messages
