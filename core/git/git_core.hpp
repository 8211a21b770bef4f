// The internal command core of GitService: the one place that builds git's argument vector, the failure
// rule, and the shared reads (repository root, HEAD, stale-state check) that feature areas call from
// inside their gated work. Nothing here takes the gate. Blocking; throws as GitService does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/read_model.hpp"
#include "core/model/working_state.hpp"
#include "core/platform/bytes.hpp"
#include "core/process/command_result.hpp"

namespace vell::detail {

// Access to the service's private gate for the feature areas.
struct GitAccess {
  static OperationGate& gate(GitService& service) { return service.gate_; }
};

// Runs git in `root`; a status outside `accepted` throws VellError(failureMessage).
CommandResult command(const GitService& service, const std::string& root, const GitCommand& request,
                      std::stop_token token);

// command() with the usual values; returns standard output without one final line feed, decoded.
std::string line(const GitService& service, const std::string& root, const std::vector<std::string>& arguments,
                 AcceptedStatuses accepted, std::stop_token token);

// The normalised top level of the worktree that holds `path` (tilde expanded, absolute, links resolved).
std::string repository(const GitService& service, const std::string& path, bool requireExactRoot,
                       std::stop_token token);

struct Head {
  std::string objectId;               // empty before the first commit
  std::optional<std::string> branch;  // absent for a detached HEAD
};
Head head(const GitService& service, const std::string& root, std::stop_token token);

// The stale-state check: the root is still the top level and, when given, HEAD is still expectedHead.
void validate(const GitService& service, const std::string& root, const std::optional<std::string>& expectedHead,
              std::stop_token token);

// ---- Validators, content fingerprints and path collisions (validation.cpp). No git, no gate. ----

// A full ref name: begins with "refs/", holds no NUL and no line feed. Else VellError
// "引用名称无效，请刷新分支列表。". git's own ref-name rules are left to git.
void validateRef(std::string_view name);

// A safe repository-relative path: not empty, not absolute, no ".." piece, no NUL. Else VellError
// "文件路径无效。". Spellings such as "a//b", "./a" and "dir/" are accepted as they are.
void validatePath(std::string_view path);

// A text that changes whenever the kind, link target, permissions or bytes of root/path change:
// "missing", "symlink:" + the stored target (never followed), or the permission bits in decimal, ":"
// and the SHA-256 of the bytes in lowercase hex. `root` is an absolute path with its links resolved.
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
// names. `root` must still be the worktree's top level ("工作树目录已经变化，请重新打开仓库。"); the
// fingerprints are taken below the normalised top level, so a root given through a link works.
WorkingState workingState(const GitService& service, const std::string& root, std::stop_token token);

// Refuses ("请先解决冲突，完成或中止当前 Git 操作。") while an operation is in progress or when `state`
// holds a conflicted entry (the status is not read again), and while the worktree's index.lock exists
// ("Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。"). Never changes anything.
void requireIdle(const GitService& service, const std::string& root, const WorkingState& state, std::stop_token token);

// ---- In-progress operation, fetch-only decision, upstream difference (operation_state.cpp). ----

// The operation whose markers lie in the worktree's own git directory: rebase-merge, rebase-apply,
// MERGE_HEAD, REVERT_HEAD, CHERRY_PICK_HEAD, first found wins; files and directories alike.
std::optional<GitOperation> currentOperation(const GitService& service, const std::string& root, std::stop_token token);

// branch.<branch>.vellFetchOnly of the local configuration when it is set; else whether the branch's
// reflog records a reset. `branch` is a short name.
bool needsFetchOnly(const GitService& service, const std::string& root, const std::string& branch,
                    std::stop_token token);

// The counts of commits only on each side of localOID...upstreamOID; no value when git gives no two
// counts (an object id missing from the repository included).
std::optional<UpstreamDifference> upstreamDifference(const GitService& service, const std::string& root,
                                                     const std::string& localOID, const std::string& upstreamOID,
                                                     const std::string& name, std::stop_token token);

}  // namespace vell::detail
