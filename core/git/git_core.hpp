// The command core of GitService's operations: the checked root that every git run of an operation goes
// through, the runs themselves (command, line), the root check (repository, validate) and HEAD. Nothing
// here takes the gate: the service's gated operations call these while they hold it, in this order:
//
//   return gated(path, expectedHead, token, [&](const detail::CheckedRoot& root) {
//     const detail::Head current = detail::head(root);
//     detail::command(root, GitCommand{.arguments = {...}});
//     ...
//   });
//
// A CheckedRoot can only come from the root check (validate, exactRoot) or, for the Parts that use a
// path as given, from uncheckedRoot, which says so; so an operation cannot reach git with a path that
// it did not check. Blocking; throws as GitService does (VellError, CancellationError,
// std::system_error). Thread-safe: nothing is shared between calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_command_line.hpp"
#include "core/git/root_requirement.hpp"
#include "core/model/read_model.hpp"
#include "core/model/working_state.hpp"
#include "core/platform/bytes.hpp"
#include "core/process/command_result.hpp"

namespace vell::detail {

class CheckedRoot;

// The normalised top level of the worktree that holds `path` (tilde expanded, absolute, links resolved),
// as the bytes git printed: "请选择普通 Git 仓库或工作树。" when git prints none, and with
// RootRequirement::exactRoot "此位置不是 Git 仓库或工作树的根目录：" + the normalised path when `path` is
// not that top level. git runs in the normalised path itself: this is the root check.
Bytes repository(const GitCommandLine& git, const std::string& path, RootRequirement requirement,
                 std::stop_token token);

// The stale-state check: `root` without tilde expansion, made absolute with its links resolved, is still
// its worktree's top level ("工作树目录已经变化，请重新打开仓库。") and, when `expectedHead` is given (an
// empty one too), HEAD's object id is exactly it ("HEAD 已被其他操作修改，请刷新后重试。"). The
// checked root runs git in `root` as given, stopped by `token`.
CheckedRoot validate(const GitCommandLine& git, const std::string& root, const std::optional<std::string>& expectedHead,
                     std::stop_token token);
// The check again for a root checked earlier in the same operation, before a later step relies on it.
CheckedRoot validate(const CheckedRoot& root, const std::optional<std::string>& expectedHead);

// repository(path, RootRequirement::exactRoot) as a checked root that runs git in that top level.
CheckedRoot exactRoot(const GitCommandLine& git, const std::string& path, std::stop_token token);

// No check at all: for the operations whose Part runs git in the path exactly as the caller gave it.
// topLevel() is then that path unchanged.
CheckedRoot uncheckedRoot(const GitCommandLine& git, const std::string& path, std::stop_token token);

// A worktree root that passed the root check, bound to the command line and to the stop token of the
// operation that checked it. Copyable; it refers to the command line, which must outlive it.
class CheckedRoot {
 public:
  // The root as the caller gave it; git runs there ("-C" and the working directory).
  [[nodiscard]] const std::string& given() const noexcept { return given_; }
  // git's top level, normalised (absolute, links resolved), as bytes; compare paths below it with it.
  [[nodiscard]] const Bytes& topLevel() const noexcept { return topLevel_; }
  [[nodiscard]] const GitCommandLine& commandLine() const noexcept { return *git_; }
  [[nodiscard]] const std::stop_token& token() const noexcept { return token_; }

  // The same root bound to a token that is never stopped. It serves only lookups that report what a
  // cancelled step left behind (the library's own stash, say), never a step that changes anything.
  [[nodiscard]] CheckedRoot unstoppable() const { return CheckedRoot(*git_, given_, topLevel_, std::stop_token{}); }

 private:
  CheckedRoot(const GitCommandLine& git, std::string given, Bytes topLevel, std::stop_token token)
      : git_(&git), given_(std::move(given)), topLevel_(std::move(topLevel)), token_(std::move(token)) {}

  friend CheckedRoot validate(const GitCommandLine&, const std::string&, const std::optional<std::string>&,
                              std::stop_token);
  friend CheckedRoot exactRoot(const GitCommandLine&, const std::string&, std::stop_token);
  friend CheckedRoot uncheckedRoot(const GitCommandLine&, const std::string&, std::stop_token);

  const GitCommandLine* git_;
  std::string given_;
  Bytes topLevel_;
  std::stop_token token_;
};

// Runs git in the root; a status outside `request.accepted` throws VellError with the failure text.
CommandResult command(const CheckedRoot& root, const GitCommand& request);

// command() with the usual values (literal paths, no input, 30 s, 16 MiB); standard output without one
// final line feed, decoded with ill-formed sequences replaced.
std::string line(const CheckedRoot& root, const std::vector<std::string>& arguments, AcceptedStatuses accepted);

// line() without the decoding: for paths that git prints, which must reach the file they name.
Bytes rawLine(const CheckedRoot& root, const std::vector<std::string>& arguments, AcceptedStatuses accepted);

struct Head {
  std::string objectId;               // empty before the first commit
  std::optional<std::string> branch;  // absent for a detached HEAD
};
// HEAD's object id and branch; "无法读取当前工作树的 HEAD。" when git gives neither.
Head head(const CheckedRoot& root);

// ---- Validators, content fingerprints and path collisions (validation.cpp). No git, no gate. ----

// A full ref name: begins with "refs/", holds no NUL and no line feed. Else VellError
// "引用名称无效，请刷新分支列表。". git's own ref-name rules are left to git.
void validateRef(std::string_view name);

// A safe repository-relative path: not empty, not absolute, no ".." piece, no NUL. Else VellError
// "文件路径无效。". Spellings such as "a//b", "./a" and "dir/" are accepted as they are.
void validatePath(std::string_view path);

// The location of `path` below `root` with its parent directory's links resolved (the last component
// as given, a final link not followed), when that parent lies inside `root` with root's links resolved
// too; nothing when it lies outside. One trailing "/" of `path` is ignored. `path` is not validated.
std::optional<std::string> tryContainedLocation(std::string_view root, std::string_view path);

// Whether `text` is a full object id: 40 or 64 hexadecimal digits; HexCase::lower accepts only the
// lower-case spelling that git prints.
enum class HexCase { any, lower };
bool isObjectId(std::string_view text, HexCase hexCase = HexCase::any) noexcept;

// A text that changes whenever the kind, link target, permissions or bytes of root/path change:
// "missing", "symlink:" + the stored target (never followed), or the permission bits in decimal, ":"
// and the SHA-256 of the bytes in lowercase hex. `root` is an absolute path.
// Throws VellError for an invalid path, a parent directory that resolves outside the root, and a
// directory (a submodule's worktree included) or special file; std::system_error for what cannot be
// read; CancellationError between 1 MiB blocks.
std::string contentFingerprint(const std::string& root, const std::string& path, std::stop_token token);

enum class CaseSensitivity { sensitive, insensitive };

// The case sensitivity of the volume that holds `root`; insensitive when it cannot be told.
CaseSensitivity volumeCaseSensitivity(const std::string& root) noexcept;

// The first candidate (as spelled) that would collide with an existing path: the same path, a
// directory that holds an existing path, or a path below an existing one; names compare folded to
// lower case unless the volume of `root` is case-sensitive. One trailing "/" is ignored; nothing else
// is normalised. The set form returns the first collision in the set's order. Never throws.
std::optional<std::string> pathCollision(const std::vector<std::string>& candidates,
                                         const std::set<std::string>& existing, const std::string& root);
std::optional<std::string> pathCollision(const std::set<std::string>& candidates, const std::set<std::string>& existing,
                                         const std::string& root);
// The same with the volume's answer given.
std::optional<std::string> pathCollision(const std::vector<std::string>& candidates,
                                         const std::set<std::string>& existing, CaseSensitivity sensitivity);
std::optional<std::string> pathCollision(const std::set<std::string>& candidates, const std::set<std::string>& existing,
                                         CaseSensitivity sensitivity);

// ---- Working state and idle guard (working_state.cpp). Callers hold the gate. ----

// Captures HEAD, branch, the raw status and index listings and a fingerprint of every path the status
// names. The capture's root check is the one that made `root`: a later capture in the same operation
// validates again first. The fingerprints are taken below the normalised top level, so a root given
// through a link works.
WorkingState workingState(const CheckedRoot& root);

// A capture later in the same operation: the root check again, then workingState().
inline WorkingState recapture(const CheckedRoot& root) { return workingState(validate(root, std::nullopt)); }

// Refuses ("请先解决冲突，完成或中止当前 Git 操作。") while an operation is in progress or when `state`
// holds a conflicted entry (the status is not read again), and while the worktree's index.lock exists
// ("Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。"). Never changes anything.
void requireIdle(const CheckedRoot& root, const WorkingState& state);

// ---- In-progress operation, fetch-only decision, upstream difference (operation_state.cpp). ----

// The operation whose markers lie in the worktree's own git directory: rebase-merge, rebase-apply,
// MERGE_HEAD, REVERT_HEAD, CHERRY_PICK_HEAD, first found wins; files and directories alike.
std::optional<GitOperation> currentOperation(const CheckedRoot& root);

// branch.<branch>.vellFetchOnly of the local configuration when it is set; else whether the branch's
// reflog records a reset. `branch` is a short name.
bool needsFetchOnly(const CheckedRoot& root, const std::string& branch);

// The counts of commits only on each side of localOID...upstreamOID; no value when git gives no two
// counts (an object id missing from the repository included).
std::optional<UpstreamDifference> upstreamDifference(const CheckedRoot& root, const std::string& localOID,
                                                     const std::string& upstreamOID, const std::string& name);

// ---- Ref and configuration locks (ref_locks.cpp). Callers hold the gate. ----

// Refuses ("Git " + the lock's name + " 已存在，请等待其他操作完成。Vell 不会删除锁文件。") while HEAD.lock of
// the worktree or, for `branch` (a short name), its ref's lock file exists: git changes the index and
// the worktree of a merge, rebase or reset before it moves the ref, so a held lock would leave half of
// the operation done. Never changes or removes anything.
void requireNoRefLocks(const CheckedRoot& root, const std::optional<std::string>& branch);

// Refuses ("Git config.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。") while the common directory's
// config.lock exists: git creates, renames or deletes a branch's ref before it writes the branch's
// configuration section (tracking keys, a renamed or removed section), and with the lock held it
// leaves the ref changed and the section missing or stale. Never changes or removes anything.
void requireNoConfigLock(const CheckedRoot& root);

}  // namespace vell::detail
