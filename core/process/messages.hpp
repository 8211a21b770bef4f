// User-facing texts of the process runner. One constant per text.
#pragma once

#include <string_view>

#include "core/model/messages.hpp"  // kCancelled, the text of a child stopped on request

namespace vell::messages {

// The time-out's whole seconds (truncated toward zero) stand between the two texts.
inline constexpr std::string_view kTimeoutPrefix = "命令超时（";
inline constexpr std::string_view kTimeoutSuffix = " 秒），可重试或手动完成操作。";
inline constexpr std::string_view kOutputTooLarge = "命令输出过大，请缩小文件或提交范围后重试。";
// The name exactly as the caller gave it stands between the two texts.
inline constexpr std::string_view kExecutableNotFoundPrefix = "找不到可执行文件 ";
inline constexpr std::string_view kExecutableNotFoundSuffix = "。请安装 CLI，或在设置中填写完整路径。";

// Requests refused before anything is created.
inline constexpr std::string_view kCommandHasNul = "命令的程序路径、参数和工作目录不能包含空字符。";
inline constexpr std::string_view kEnvironmentNameInvalid = "环境变量名不能为空，也不能包含“=”或空字符。";
inline constexpr std::string_view kEnvironmentValueHasNul = "环境变量的值不能包含空字符。";
inline constexpr std::string_view kTimeoutInvalid = "命令超时时间无效。";

}  // namespace vell::messages
