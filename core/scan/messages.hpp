// User-facing texts of the repository scanner and its records. One constant per text.
#pragma once

#include <string_view>

namespace vell::messages {

// Labels of the kinds of repository.
inline constexpr std::string_view kKindRepository = "仓库";
inline constexpr std::string_view kKindWorktree = "工作树";
inline constexpr std::string_view kKindBare = "裸仓库";

// Branch labels of a discovered repository.
inline constexpr std::string_view kBareBranchLabel = "无工作区，暂不支持打开";
inline constexpr std::string_view kDetachedBranchLabel = "Detached HEAD";

// Labels of the records' JSON forms, which open the JSON reader's texts.
inline constexpr std::string_view kRepositoryKindLabel = "仓库类型";
inline constexpr std::string_view kDiscoveredRepositoryLabel = "已发现的仓库";
inline constexpr std::string_view kScanIssueLabel = "扫描问题";

// A directory whose ".git" entry git does not accept, so that git answered for an enclosing work tree.
inline constexpr std::string_view kGitResolvesToEnclosing = "此目录的 .git 无效，Git 实际识别到了上级仓库。";

}  // namespace vell::messages
