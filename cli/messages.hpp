// The tool's own texts: the usage text and usage errors (English), the result lines (English), and the
// messages of the failures the tool detects itself (Chinese, like the library's). One constant per text.
#pragma once

#include <string_view>

namespace vell::cli::messages {

// Twelve lines, no line feed after the last one; printing adds it.
inline constexpr std::string_view kUsage =
    "Usage: vell-cli open [directory] [--window | --tab [--in directory]] [--app /path/to/Vell.app] [--json]\n"
    "\n"
    "  directory   A repository, worktree, or a subdirectory (default: current directory).\n"
    "  --window    Open a new repository in a separate window.\n"
    "  --tab       Open a new repository in a native tab, or in a window if Vell has none.\n"
    "  --in        Place a new tab in the window displaying the specified repository.\n"
    "  --app       Use this Vell.app bundle.\n"
    "  --json      Print the open result as JSON.\n"
    "\n"
    "Each Git repository has one tab across Vell's windows. Opening one of its worktrees\n"
    "focuses that tab and switches to the requested worktree, including with --tab or --window.\n"
    "By default a new repository opens in the current window.";

inline constexpr std::string_view kErrorPrefix = "vell-cli: ";
inline constexpr std::string_view kUsageHint = "Run vell-cli --help for usage.";

inline constexpr std::string_view kExpectedOpen = "expected the open command";
inline constexpr std::string_view kWindowTabExclusive = "--window and --tab are mutually exclusive";
inline constexpr std::string_view kInNeedsPath = "--in requires one directory path";
inline constexpr std::string_view kAppNeedsPath = "--app requires one Vell.app path";
inline constexpr std::string_view kUnknownOption = "unknown option: ";
inline constexpr std::string_view kOneDirectory = "open accepts one directory path";
inline constexpr std::string_view kInNeedsTab = "--in requires --tab";

// Result lines; one space and the repository follow.
inline constexpr std::string_view kOpenedWindow = "Opened a window for";
inline constexpr std::string_view kOpenedTab = "Opened a tab for";
inline constexpr std::string_view kFocused = "Focused";

inline constexpr std::string_view kAppNotFound = "找不到 Vell.app。请安装 Vell，或使用 --app 指定应用路径。";
inline constexpr std::string_view kAppUnsupported =
    "此版本的 Vell.app 不支持 vell-cli。请使用包含 vell-cli 的 Vell.app。";
inline constexpr std::string_view kOpenRefused = "Vell 拒绝了打开请求。";

}  // namespace vell::cli::messages
