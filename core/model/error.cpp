/*
 * Builds both forms of an error at construction: the variant that tells a plain message from a
 * refused deletion, and the finished description, so what() only returns a pointer.
 */
#include "core/model/error.hpp"

#include <utility>

#include "core/model/messages.hpp"

namespace vell {

namespace {
constexpr const char* kBranchNotMergedPrefix = "分支 ";
constexpr const char* kBranchNotMergedSentence =
    " 尚有未合并的提交，普通删除已被 Git 安全拦截（若曾通过 Squash / Rebase "
    "合并或当前检出非目标主分支，也会触发拦截）。";
}  // namespace

VellError::VellError(std::string_view message) : value_(std::string(message)), description_(message) {}

VellError::VellError(BranchNotMerged refusal)
    : description_(std::string(kBranchNotMergedPrefix) + refusal.name + kBranchNotMergedSentence) {
  // Moved only here, after the description has read refusal.name; moved earlier, the sentence
  // could lose the branch name.
  value_ = std::move(refusal);
}

const std::string* VellError::message() const noexcept { return std::get_if<std::string>(&value_); }

const BranchNotMerged* VellError::branchNotMerged() const noexcept { return std::get_if<BranchNotMerged>(&value_); }

// The constant is a literal, so its data() ends with a NUL.
const char* CancellationError::what() const noexcept { return messages::kCancelled.data(); }

}  // namespace vell
