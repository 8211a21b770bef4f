// User-facing texts of commit-message generation. One constant per text; texts that a name completes
// end where that part is appended.
#pragma once

#include <string_view>

namespace vell::messages {

// The providers' display names, which also open the message of a failed run.
inline constexpr std::string_view kCodexName = "Codex";
inline constexpr std::string_view kQoderName = "Qoder CLI";
inline constexpr std::string_view kGrokName = "Grok Build";

// Input refused before anything starts.
inline constexpr std::string_view kStagedInputTooLarge = "暂存差异过大。请拆分提交，或手动填写说明；不会静默截断差异。";

// The agent's run and answer. A failed run: the provider's display name, this text, then the tail of
// what the agent printed.
inline constexpr std::string_view kGenerationFailed = " 生成失败：\n";
inline constexpr std::string_view kCodexNoFinalMessage = "Codex 未返回最终消息，请检查 CLI 版本与登录状态。";
inline constexpr std::string_view kGrokIncompatible = "Grok Build 返回格式不兼容，需要包含 text 字段的 JSON。";

// The reply's validation.
inline constexpr std::string_view kReplyNotCommitJson = "Agent 未返回有效的提交说明 JSON。原有草稿保持不变。";
inline constexpr std::string_view kReplyInvalidMessage = "Agent 返回的提交说明为空、过长或包含无效字符。";

// Labels that open the JSON reader's failures (core/model/json_reader.hpp).
inline constexpr std::string_view kProviderLabel = "Agent 类型";
inline constexpr std::string_view kConfigurationLabel = "Agent 设置";
inline constexpr std::string_view kGrokOutputLabel = "Grok Build 输出";
inline constexpr std::string_view kReplyLabel = "Agent 回复";  // never shown: the reply has its own refusal

}  // namespace vell::messages
