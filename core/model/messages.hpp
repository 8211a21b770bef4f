// User-facing texts of the shared records, the parsers and the record codings. One constant per text.
#pragma once

#include <string_view>

namespace vell::messages {

// Parsers of git's output.
inline constexpr std::string_view kStatusUnreadable = "无法解析 Git 文件状态。";
inline constexpr std::string_view kStatusPathNotUtf8 = "此仓库包含非 UTF-8 文件名，请先用 Git 命令行处理。";
inline constexpr std::string_view kRenameIncomplete = "Git 重命名记录不完整。";
inline constexpr std::string_view kRenameSourceNotUtf8 = "重命名路径不是有效 UTF-8。";
inline constexpr std::string_view kHistoryUnreadable = "无法解析提交历史。";
inline constexpr std::string_view kCommitDateUnreadable = "无法解析提交时间。";

// Labels of records.
inline constexpr std::string_view kNoCommitsYet = "尚无提交";
inline constexpr std::string_view kDetachedHeadPrefix = "Detached HEAD · ";

// Decoding a commit identity from JSON; the key's name and "。" follow the last two texts.
inline constexpr std::string_view kIdentityNotJson = "提交身份不是有效的 JSON。";
inline constexpr std::string_view kIdentityNotObject = "提交身份必须是 JSON 对象。";
inline constexpr std::string_view kIdentityMissingKey = "提交身份缺少键：";
inline constexpr std::string_view kIdentityKeyNotText = "提交身份的键不是文本：";

}  // namespace vell::messages
