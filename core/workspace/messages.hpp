// User-facing texts of the open-request exchange, both sides. One constant per text.
#pragma once

#include <string_view>

namespace vell::messages {

// Checks of a request and of the request directories.
inline constexpr std::string_view kOpenProtocolMismatch = "vell-cli 与 Vell.app 的协议版本不匹配。";
inline constexpr std::string_view kOpenRequestInvalidPaths = "打开请求的工作树路径或窗口选项无效。";
inline constexpr std::string_view kOpenRequestDirectoryUnavailable = "Vell 的命令行请求目录不可用。";
inline constexpr std::string_view kOpenRequestInvalid = "无效的 Vell 打开请求。";
inline constexpr std::string_view kOpenRequestFileInvalid = "无效的 Vell 打开请求文件。";
inline constexpr std::string_view kOpenReplyFileInvalid = "无效的 Vell 打开回复文件。";
inline constexpr std::string_view kOpenReplyTimeout = "等待 Vell 打开仓库超时。请检查 Vell 窗口和当前 macOS 登录会话。";

// JSON forms: a record's label ("打开请求", "打开回复") opens the JSON reader's texts
// (core/model/messages.hpp) and the one of encoding.
inline constexpr std::string_view kOpenRequestLabel = "打开请求";
inline constexpr std::string_view kOpenReplyLabel = "打开回复";
inline constexpr std::string_view kJsonNotUtf8 = "含有不是有效 UTF-8 的文本，无法写成 JSON。";

}  // namespace vell::messages
