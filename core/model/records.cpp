// Derived properties of the core records.
#include "core/model/records.hpp"

#include <string_view>

#include "core/model/messages.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

// The path without trailing "/" separators (a listed directory such as "dir/" names "dir").
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool FileChange::untracked() const noexcept { return index == U'?' && working == U'?'; }

bool FileChange::staged() const noexcept { return !untracked() && index != U' ' && index != U'!'; }

// A path can be staged and unstaged at once: "MM" satisfies both.
bool FileChange::unstaged() const noexcept { return untracked() || working != U' '; }

bool FileChange::conflicted() const noexcept {
  return index == U'U' || working == U'U' || (index == U'A' && working == U'A') || (index == U'D' && working == U'D');
}

// The order of the tests matters: "UU" also passes staged(), so conflicted() has to come first to
// give '!'. For "MM" the index letter wins, and " M" falls through to the worktree's 'M'.
char32_t FileChange::status() const noexcept {
  if (untracked()) return U'?';
  if (conflicted()) return U'!';
  if (staged()) return index;
  return working;
}

std::string FileChange::name() const {
  // A directory listed as "src/new/" must lose its slash first, or the text after the last slash
  // would be empty; here it gives "new".
  const std::string_view trimmed = withoutTrailingSlashes(path);
  const auto slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string FileChange::directory() const {
  const std::string_view trimmed = withoutTrailingSlashes(path);
  const auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view parent = trimmed.substr(0, slash);
  // A path "./a" thus reports the same empty directory as plain "a".
  if (parent == ".") return {};
  return std::string(parent);
}

std::vector<std::string> FileChange::paths() const {
  if (originalPath) return {path, *originalPath};
  return {path};
}

std::optional<std::string> GitRef::trackedRemote() const {
  constexpr std::string_view prefix = kRemoteRefPrefix;
  if (!upstreamRef || !upstreamRef->starts_with(prefix)) return std::nullopt;
  return upstreamRef->substr(prefix.size());
}

std::string Worktree::name() const {
  const std::string_view trimmed = withoutTrailingSlashes(path);
  // Nothing left after trimming means the path was empty or only slashes; the untrimmed path tells
  // them apart, so "" stays empty and "//" gives "/".
  if (trimmed.empty()) return path.empty() ? std::string() : std::string("/");
  const auto slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string Worktree::branchLabel() const {
  if (branch) return *branch;
  // Tested before the detached label, which would otherwise end in its prefix with no id after it.
  if (head.empty()) return std::string(messages::kNoCommitsYet);
  return std::string(messages::kDetachedHeadPrefix) + graphemePrefix(head, 8);
}

}  // namespace vell
