// GitService: the library's service object. Every Git query and change runs the `git` program given at
// creation, through one command core (a fixed argument prefix, accepted exit statuses, a time-out, an
// output limit and one failure rule). Gated operations run one at a time, in arrival order, through the
// service's OperationGate; the few read-only operations that say so run beside them.
//
// Every operation blocks the calling thread and takes a std::stop_token last; a stop request ends a
// waiting operation (CancellationError before a child starts, a VellError "操作已取消。" once a git child
// runs). Failures the library detects are VellError; platform errors pass through unchanged.
// Thread-safe: share one service by reference between threads; nothing is cached between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "core/git/checkout_context.hpp"
#include "core/git/file_action_context.hpp"
#include "core/git/git_command_line.hpp"
#include "core/git/pull_context.hpp"
#include "core/git/reset_context.hpp"
#include "core/git/root_requirement.hpp"
#include "core/model/branch_records.hpp"
#include "core/model/checkout_records.hpp"
#include "core/model/commit_records.hpp"
#include "core/model/comparison_records.hpp"
#include "core/model/environment_records.hpp"
#include "core/model/file_action_records.hpp"
#include "core/model/history_operation_records.hpp"
#include "core/model/identity_records.hpp"
#include "core/model/ignore_records.hpp"
#include "core/model/pull_records.hpp"
#include "core/model/read_model.hpp"
#include "core/model/remote_records.hpp"
#include "core/model/stash_records.hpp"
#include "core/model/worktree_records.hpp"
#include "core/platform/trash.hpp"
#include "core/platform/volume.hpp"
#include "core/process/operation_gate.hpp"
#include "core/process/process_runner.hpp"

namespace vell {

namespace detail {
class CheckedRoot;
}

struct WorktreeRevision {
  std::string root;                   // the worktree's top level
  std::optional<std::string> branch;  // absent for a detached HEAD
  std::string head;                   // empty before the first commit

  [[nodiscard]] auto fields() const { return std::tie(root, branch, head); }
};

// What the service's operations use besides git; the real ones by default, replaceable for tests (a
// Trash that fails, a volume that folds case).
struct GitServiceOptions {
  // Moves the item at an absolute path to the user's Trash; throws std::system_error when it cannot.
  std::function<void(const std::string& path)> moveToTrash = [](const std::string& path) { Trash{}.moveToTrash(path); };
  // Whether names in the directory are case-sensitive; no value when that cannot be told.
  std::function<std::optional<bool>(const std::string& directory)> caseSensitiveNames = vell::caseSensitiveNames;
};

class GitService {
 public:
  // `executable` is the git program's path; it is never resolved or checked here. The runner's
  // observer (tests only) sees every git child.
  explicit GitService(std::string executable, ProcessRunner runner = ProcessRunner{},
                      GitServiceOptions options = GitServiceOptions{});
  GitService(const GitService&) = delete;
  GitService& operator=(const GitService&) = delete;

  [[nodiscard]] const std::string& executable() const noexcept { return commandLine_.executable(); }
  // The service's way of running git, for the repository scanner's probes (see git_command_line.hpp).
  [[nodiscard]] const GitCommandLine& commandLine() const noexcept { return commandLine_; }

  // The number of commits on one page of history; a page read asks git for one more.
  static constexpr int historyPageSize = 50;

  // Not gated: the top level of the worktree that holds `path` (tilde expanded, absolute, links
  // resolved), as the bytes git printed. Throws "请选择普通 Git 仓库或工作树。" when git names none and,
  // with RootRequirement::exactRoot, "此位置不是 Git 仓库或工作树的根目录：" + the normalised path when
  // `path` is not that top level; git's own failure for a path in no worktree.
  [[nodiscard]] std::string repository(const std::string& path, RootRequirement requirement,
                                       std::stop_token token = {}) const;

  // Gated: the worktree root of `path` (which must be that root), its branch and HEAD.
  WorktreeRevision worktreeRevision(const std::string& path, std::stop_token token = {});

  // ---- Repository snapshot and history (snapshot.cpp, history.cpp, search.cpp, compare.cpp) ----

  // Gated: everything the read model holds about the worktree whose top level is `path`, read in one
  // call from a fixed sequence of git commands; a complete snapshot or an error, never a part. `ref`
  // chooses the history of the first page (a full name of a listed branch, remote-tracking branch or
  // tag); absent, or a ref that is not listed (any more), gives the history of all refs and HEAD.
  // `root` is `path` exactly as given. Throws "工作树目录已经变化，请重新打开仓库。" when `path` is not
  // the top level of its worktree.
  RepositorySnapshot snapshot(const std::string& path, const std::optional<std::string>& ref = std::nullopt,
                              std::stop_token token = {});

  // Gated: the page of history at `offset` (as a rule the last page's nextOffset) in the scope of an
  // earlier page. Throws "提交历史位置无效。" for a negative offset, or one so large that the next
  // page's offset would overflow (before the gate), and
  // "提交历史已更新，请刷新后继续浏览。" when a tip of the scope moved since: a current scope comes only
  // with a new snapshot.
  CommitHistoryPage historyPage(const std::string& path, const CommitHistoryScope& scope, std::int64_t offset,
                                std::stop_token token = {});

  // Gated: at most `limit` commits of the history range of `ref` (absent: all refs and HEAD) whose
  // message or author holds `query` as literal text, ignoring case, plus the commit that a query of 4
  // to 40 hexadecimal digits names (even outside the range). Ordered by committer date, newest first,
  // as soon as an author match or a named commit exists, else in git's topological order. An empty
  // list, without the gate, for a negative limit and for a query that is empty after trimming or holds
  // a NUL or a line break.
  std::vector<Commit> searchHistory(const std::string& path, const std::optional<std::string>& ref,
                                    const std::string& query, std::int64_t limit, std::stop_token token = {});

  // Gated: the members of `among` that lie on the first-parent chain of `tip` within its first `limit`
  // commits (the tip counting as the first), in chain order. An empty list, without the gate, for a
  // `tip` that is not 40 or 64 hexadecimal digits. `path` is used as given (no root check).
  std::vector<std::string> firstParentMatches(const std::string& path, const std::string& tip,
                                              const std::set<std::string>& among, std::int64_t limit,
                                              std::stop_token token = {});

  // Gated: two or more refs compared from their common base and pairwise fork points (the first ten
  // refs), with the commits to draw in display order. Later copies of a full name are dropped. Throws,
  // before the gate, "引用名称无效，请刷新分支列表。" for a name that is not a full ref name and
  // "请至少选择两个分支进行分叉对比。" for fewer than two distinct refs.
  struct ComparisonOptions {
    bool expandAll = false;  // the whole diverging set (up to 1000 commits) when the refs share a base
  };
  MultiBranchComparison compareBranches(const std::string& path, const std::vector<GitRef>& refs,
                                        ComparisonOptions options, std::stop_token token = {});

  // ---- Staging, the staged snapshot and commits (staging.cpp, commit.cpp) ----

  // Gated: stages (`staged` true: the paths' worktree state, deletions and new files included, goes
  // into the index) or unstages (their entries go back to HEAD's state, or out of the index before the
  // first commit) the repository-relative `paths`, literally (no patterns), with one git command.
  // Returns at once, without the gate, for an empty list. Throws, before the gate, "文件路径无效。" for
  // a path that is empty, absolute, has a ".." component or holds a NUL; then
  // "工作树目录已经变化，请重新打开仓库。" when `root` is no longer its worktree's top level.
  void stage(const std::string& root, const std::vector<std::string>& paths, bool staged, std::stop_token token = {});

  // Gated: stage or unstage everything in the worktree, as stage() does for chosen paths.
  void stageAll(const std::string& root, bool staged, std::stop_token token = {});

  // Gated: what is staged in the worktree whose top level is `root`: HEAD, branch, the index's tree,
  // the staged patch and file list. Throws "请先暂存本次要提交的文件。" when nothing is staged (whatever
  // is unstaged or untracked), the root check's message, and git's text while entries are unmerged.
  IndexSnapshot indexSnapshot(const std::string& root, std::stop_token token = {});

  // Gated: whether HEAD, branch and the index's tree are still the snapshot's (two indexes with the
  // same tree are the same). No root check; a failure (a root that is gone) throws, never false.
  bool isCurrent(const IndexSnapshot& snapshot, std::stop_token token = {});

  // Gated: commits the index with `message`, only while root, HEAD, branch and tree are still the
  // snapshot's. Throws, before the gate, "请填写有效的提交标题。" for a subject that is empty after
  // trimming or holds a line feed and for a NUL anywhere in the text; then
  // "工作树目录已经变化，请重新打开仓库。", "HEAD 已被其他操作修改，请刷新后重试。" (HEAD moved: also a
  // snapshot committed already) or "暂存内容或分支已变化，请检查后重新提交。" (branch or staged content
  // changed), and git's text when a hook refuses. The message is committed byte for byte.
  void commit(const IndexSnapshot& snapshot, const CommitMessage& message, std::stop_token token = {});

  // ---- Diffs of the worktree and of history commits (diff.cpp, commit_files.cpp) ----

  // Not gated, no root check (`root` as given): the text the client shows for a changed file. For a
  // tracked entry git's patch of the staged (`staged` true) or unstaged side, "" when that side has no
  // change. For an untracked one: "符号链接 → " + the link's stored target, "文件超过 2 MB，请在外部编辑器中查看。"
  // over 2,097,152 bytes, "二进制文件，无法显示文本差异。" with a NUL or bytes that are not UTF-8, else
  // "未跟踪文件：" + path + a line feed + the file's text. Throws "文件路径无效。" for an invalid path and
  // std::system_error for an untracked item that is gone, a directory (EISDIR) or a FIFO, device or
  // socket (EINVAL), which is never opened for reading in a way that waits.
  std::string diff(const std::string& root, const FileChange& file, bool staged, std::stop_token token = {});

  // Not gated, no root check: the files `commit` changed against its first parent (all added for a
  // root commit), in git's order; `index` is the status letter, `working` a space, paths as git's bytes.
  // Throws "提交标识无效，请刷新历史。" before any git run when the id or first parent is not 40 or 64
  // hexadecimal digits.
  std::vector<FileChange> commitFiles(const std::string& root, const Commit& commit, std::stop_token token = {});

  // Not gated, no root check: the patch of one file of commitFiles(), against the first parent. Throws as
  // commitFiles() does.
  std::string commitDiff(const std::string& root, const Commit& commit, const FileChange& file,
                         std::stop_token token = {});

  // ---- Checkout (checkout.cpp) ----

  // Gated: the context of switching `root` (its worktree's top level exactly as git names it, else
  // "工作树路径已变化，请重新打开。") to the local branch `target`: the idle check, the target's check
  // (a local branch, "请选择本地分支。", still at its listed commit, "目标分支已变化，请刷新后重新发起切换。")
  // between two captures that must agree ("捕获期间工作树发生变化，请重试。"). A target checked out in
  // another worktree is reported in occupiedBy, not refused.
  CheckoutContext prepareCheckout(const std::string& root, const GitRef& target, std::stop_token token = {});

  // Gated: the context still holds: the same working state ("工作树、HEAD 或暂存内容已变化。未执行处理，请刷
  // 新后重新选择。"), idle, and a target that is valid and in no other worktree
  // ("目标分支已被其他工作树占用，请重新选择并前往该工作树。"). Changes nothing.
  void validateCheckout(const CheckoutContext& context, std::stop_token token = {});

  // Gated: validates the context, deals with the local changes as `resolution` says and, after checking
  // again that nothing moved, switches to the target. The current branch as target does nothing. Once
  // the checkout's own stash exists, every later failure (a cancellation too) is a VellError that ends
  // with a note naming the kept stash; the stash is never applied or dropped here.
  CheckoutResult checkout(const CheckoutContext& context, const CheckoutResolution& resolution,
                          std::stop_token token = {});

  // ---- Stashes (stash.cpp) ----

  // Not gated: the stashes of the worktree at `root` (used as given), newest first.
  std::vector<StashEntry> stashes(const std::string& root, std::stop_token token = {}) const;

  struct StashCreation {
    std::string message;                        // one line; empty or blank: "Vell: " and the branch
    bool includeUntracked = false;              // untracked files go into the stash too
    std::string expectedHead;                   // the HEAD the client last saw
    std::optional<std::string> expectedBranch;  // the branch it last saw; absent when detached
  };
  // Gated: saves the local changes as a new stash. Throws "储藏说明需为单行文本。" before the gate for a
  // message with an inner line break or a NUL; "当前分支或 HEAD 已变化，未创建储藏。",
  // "首次提交前无法创建储藏。", the idle guard's texts and "当前工作树没有可储藏的改动。" (or, without
  // untracked files, "当前没有已跟踪文件的改动可储藏（如需包含未跟踪文件，请勾选对应选项）。") inside it.
  void createStash(const std::string& root, const StashCreation& request, std::stop_token token = {});

  struct StashApplication {
    bool dropAfter = false;     // drop the stash once it applied cleanly
    bool restoreIndex = false;  // restore the staged state too ("--index")
  };
  // Gated: applies the stash with `stash.oid` (never a pop: a conflict keeps it). Throws "储藏标识无效。"
  // before the gate, "该储藏已不存在，请刷新列表。" when it is no longer listed. A stash dropped by someone
  // else between the apply and the drop is no error.
  void applyStash(const std::string& root, const StashEntry& stash, StashApplication options,
                  std::stop_token token = {});

  // Gated: drops the stash with `stash.oid` at the position the list shows now. Throws "储藏标识无效。"
  // before the gate and "该储藏已不存在，请刷新列表。".
  void dropStash(const std::string& root, const StashEntry& stash, std::stop_token token = {});

  // Not gated: the files of the stash with `stash.oid`, untracked ones included, each with its part of
  // the patch, in git's order. Throws "Stash 标识无效。" before any git run and
  // "无法按文件读取储藏差异。" for output it cannot cut. `root` is used as given.
  std::vector<StashFilePatch> stashFilePatches(const std::string& root, const StashEntry& stash,
                                               std::stop_token token = {}) const;
  // The texts of stashFilePatches joined: the whole patch.
  std::string stashDiff(const std::string& root, const StashEntry& stash, std::stop_token token = {}) const;

  // ---- Two-sided file comparison (file_comparison.cpp) ----

  // Gated: both complete sides of `file` for an external comparison tool, as `source` says (captions:
  // labels(source)). A version that does not exist is an empty side. Throws, before the gate,
  // "文件路径无效。" and "冲突文件有多个暂存版本，无法导出为两侧比较。"; then the root check's text,
  // "HEAD 已变化，请刷新后重新选择文件。" (index source, HEAD moved), each reader's refusal (several index
  // versions, not a plain file, an invalid commit id, a file outside the worktree, over 2 MB, an
  // unreadable file) and "外部对比仅支持 UTF-8 文本文件。" for a side with a NUL or invalid UTF-8.
  FileComparison fileComparison(const std::string& root, const FileChange& file, const FileComparisonSource& source,
                                std::stop_token token = {});

  // ---- Ignore rules (ignore.cpp) ----

  // The .gitignore line that ignores `path` as `kind` says, with \ * ? [ ] # ! and the space escaped:
  // "/path", "name", "*.ext", "/parent/". A name whose only "." is its first or last character has no
  // extension. Throws "此文件名包含换行或控制字符，无法用单行 .gitignore 规则准确表达。",
  // "此文件没有扩展名。" and "此文件位于仓库根目录，不能忽略整个仓库。".
  static std::string ignorePattern(const std::string& path, IgnoreRule kind);

  // Gated: appends ignorePattern(path, kind) to the root's .gitignore (created 0644; never a link,
  // directory or FIFO; under an exclusive flock that a stop ends) unless a present line already makes
  // git ignore the path, and returns it. Throws, before the gate, "文件路径无效。" and ignorePattern's
  // texts; then the root check's text, "无法安全编辑 .gitignore：" + the system's error text,
  // ".gitignore 不是普通文件，无法编辑。" and, with the line kept,
  // "规则已写入 .gitignore，但此路径仍被其他规则重新包含。…" when git still does not ignore the path.
  std::string ignore(const std::string& root, const std::string& path, IgnoreRule kind, std::stop_token token = {});

  // ---- Remotes (remotes.cpp) ----

  // Gated: `remote add` of the name and address trimmed of white space. Throws, before the gate,
  // "请输入有效的远程名称（不含空格或斜杠）和地址。" for an empty name or address, white space or "/" in
  // the name, a NUL in either or a line break in the address; then the root check's text and git's.
  void addRemote(const std::string& root, const std::string& name, const std::string& url, std::stop_token token = {});
  // Gated: `remote set-url` of the remote `name` (as given) to the trimmed address. Throws, before the
  // gate, "请输入有效的远程地址。" for an empty name, an empty address or a NUL or line break in it.
  void setRemoteURL(const std::string& root, const std::string& name, const std::string& url,
                    std::stop_token token = {});
  // Gated: `remote remove`. Throws "远程名称无效。" before the gate for an empty name.
  void removeRemote(const std::string& root, const std::string& name, std::stop_token token = {});

  // ---- Repository environment report (environment.cpp) ----

  // Gated, read-only: where the worktree's git data, ignore, exclude and hook files are, its remotes,
  // the automatic-pull switch, the current branch with its upstream and reset protection, the active
  // hooks and three settings as git prints them. `root` in the result is the argument unchanged.
  RepositoryEnvironmentInfo repositoryEnvironment(const std::string& root, std::stop_token token = {});

  // ---- Repository and branch settings (settings.cpp) ----

  // Gated: `disabled` writes vell.autoPullDisabled=true to the repository's own configuration; false
  // removes every value of the key (none set is no error).
  void setRepositoryAutoPullDisabled(const std::string& root, bool disabled, std::stop_token token = {});
  // Gated: writes branch.<branch>.vellFetchOnly=false, which overrides a reset in the reflog. Throws
  // "当前不位于本地分支。" before the gate for an empty name.
  void clearResetProtection(const std::string& root, const std::string& branch, std::stop_token token = {});
  // Gated: the local branch follows `upstream` (as git's --set-upstream-to reads it), or, absent or
  // empty, no upstream any more. Throws "当前不位于本地分支。" before the gate for an empty name; git's
  // text for an upstream that does not exist or a branch without one to remove.
  void setBranchUpstream(const std::string& root, const std::string& branch, const std::optional<std::string>& upstream,
                         std::stop_token token = {});
  // ---- Branches (branches.cpp) ----
  //
  // A new name is judged by git (check-ref-format --branch) before anything is made, and refused with
  // "分支名称无效：" + name + "。" when git reads it as another branch ("@{-1}", "@{upstream}").
  // Names compare byte for byte. Every refusal leaves the repository unchanged.

  struct BranchCreation {
    std::string name;                             // the new branch's short name, used as given
    std::optional<std::string> from{};            // the start point's full ref name; absent: HEAD
    std::string expectedHead;                     // HEAD's object id as the client saw it
    std::optional<std::string> expectedBranch{};  // HEAD's branch as the client saw it; absent: detached
  };

  // Gated: a local branch at HEAD or `from`, without switching to it. Throws the root check's message,
  // "HEAD 已被其他操作修改，请刷新后重试。", "来源分支已变化，请重新创建。", git's text for a name it
  // refuses or one that exists, then "引用名称无效，请刷新分支列表。" for a `from` that is not a full ref.
  void createBranch(const std::string& root, const BranchCreation& request, std::stop_token token = {});

  // Gated: a local branch `localName` at the remote-tracking branch `remoteRef`, tracking it. Throws,
  // before the gate, "请选择一个远程分支。" unless `remoteRef` is of kind remote under refs/remotes/, and
  // "引用名称无效，请刷新分支列表。"; then the root check's message, "远程分支已变化，请刷新后重试。"
  // when it no longer points at remoteRef.oid, and git's text.
  void createTrackingBranch(const std::string& root, const std::string& localName, const GitRef& remoteRef,
                            std::stop_token token = {});

  struct BranchRename {
    std::string oldName;      // the branch's short name
    std::string newName;      // used exactly as given (not trimmed)
    std::string expectedOID;  // the branch's object id as the client saw it
  };

  // Gated: renames a local branch, the current one too (HEAD and its configuration follow). Throws,
  // before the gate, "请输入新的分支名称。" for an empty or unchanged name; then the root check's
  // message, "引用名称无效，请刷新分支列表。", git's text for a missing branch,
  // "目标分支已变化，请刷新后重试。", and git's text for a new name it refuses or one that exists.
  void renameBranch(const std::string& root, const BranchRename& request, std::stop_token token = {});

  // Gated, read-only: whether deleting the local branch `ref` would lose commits, against HEAD, its
  // upstream (ref.upstreamRef) and the first of "main" and "master" that exists and is neither HEAD's
  // branch nor `ref` itself. Throws, before the gate, "仅支持检查本地分支的删除状态。" for a ref that is
  // not local and "引用名称无效，请刷新分支列表。" for a fullName or upstreamRef that is not a full ref.
  BranchDeletionCheck inspectBranchDeletion(const std::string& root, const GitRef& ref, std::stop_token token = {});

  struct BranchDeletion {
    std::string name;         // the branch's short name
    bool force = false;       // false: git's own check for unmerged commits stays in force
    std::string expectedOID;  // the branch's object id as the client saw it
  };

  // Gated: deletes a local branch that is where the client saw it and checked out nowhere. Throws the
  // root check's message, "引用名称无效，请刷新分支列表。", git's text for a missing branch,
  // "目标分支已变化，请刷新后重试。", "当前检出的分支不可删除。", "分支 " + name + " 已在工作树 " + the
  // worktree's directory name + " 检出，无法删除。"; for an ordinary deletion that git refuses as
  // unmerged VellError::branchNotMerged with git's trimmed text, for any other refusal that text (or
  // "删除分支 " + name + " 失败。").
  void deleteBranch(const std::string& root, const BranchDeletion& request, std::stop_token token = {});

  // ---- Worktrees (worktrees.cpp) ----

  struct WorktreeCreation {
    std::string name;                             // the new branch that the worktree is created on
    std::string destination;                      // absolute after expanding a leading "~"
    std::optional<std::string> from{};            // the start point's full ref name; absent: HEAD
    std::optional<std::string> expectedHead{};    // absent: no root, HEAD or branch check at all
    std::optional<std::string> expectedBranch{};  // with expectedHead: HEAD's branch; absent: detached
  };

  // Gated: a linked worktree at the destination on a new branch. Throws, with expectedHead, the root
  // check's message, "HEAD 已被其他操作修改，请刷新后重试。" and "来源分支已变化，请重新创建。"; then
  // git's text or "分支名称无效：" + name + "。" for the name, "请输入工作树的完整目录。",
  // "引用名称无效，请刷新分支列表。" for `from`, and git's text when it refuses to add the worktree.
  void createWorktree(const std::string& root, const WorktreeCreation& request, std::stop_token token = {});

  // Gated: the git directory, index, branch, HEAD, changes and operation of the worktree `root`, which
  // must belong to `commonDirectory` (both compared with "~" expanded and links resolved). Throws the
  // root check's message and "该路径已不属于当前仓库。" before anything else is read.
  WorktreeDetails worktreeDetails(const std::string& root, const std::string& commonDirectory,
                                  std::stop_token token = {});

  // ---- The commit identity (identity.cpp) ----

  // Gated: user.name and user.email of the repository's own configuration ("" for a key not set).
  // `root` must be its worktree's top level, else "工作树目录已经变化，请重新打开仓库。".
  GitCommitIdentity commitIdentity(const std::string& root, std::stop_token token = {});

  // Gated: the local identity and the author and committer identities git would use for a commit in
  // `root` (absent when git cannot tell). Throws as commitIdentity() and "无法解析 Git 提交身份。".
  GitCommitIdentityDetails commitIdentityDetails(const std::string& root, std::stop_token token = {});

  // Gated: replaces user.name and user.email (an empty value removes the key) in the repository's
  // common configuration file, only while it still holds `expected`. The file is copied into git's
  // config.lock (made exclusively), edited there by git, and renamed over the file; it changes only by
  // that rename, and a lock this call made never survives it. Throws, before the gate,
  // "Git 姓名和邮箱需要各占一行。" for a NUL or line break in `identity`; then the root check's message,
  // "仓库配置不是常规文件，请通过 Git 修改提交身份。", "无法锁定仓库配置。请检查权限或等待其他 Git 操作完成。"
  // (a lock held by anyone, never removed), "Git 提交身份已在其他位置修改，请重新读取。",
  // "仓库配置已变化，请重新读取。" (the file changed meanwhile), "无法保存仓库的 Git 配置。", and
  // std::system_error for a file that cannot be read or written.
  void saveCommitIdentity(const std::string& root, const GitCommitIdentity& expected, const GitCommitIdentity& identity,
                          std::stop_token token = {});
  // ---- Merge or rebase of a chosen ref, and the operation in progress (merge_rebase.cpp) ----

  // Gated: merges `target` into the current branch or rebases the current branch onto it, with one git
  // run that never opens an editor, while the root, HEAD (`expectedHead`), the branch (`expectedBranch`,
  // absent for a detached HEAD, which is refused) and the target's object id are still what the client
  // saw. Throws, before the gate, "引用名称无效，请刷新分支列表。" for a target that is not a full ref name;
  // then the root check's and HEAD's texts, "当前分支已变化或处于 detached HEAD，请刷新。",
  // "所选引用已变化，请刷新后重试。", and git's report when it stops (on conflicts the operation stays in
  // progress for resolveOperation()).
  void branchAction(const std::string& root, const GitRef& target, BranchAction action, const std::string& expectedHead,
                    const std::optional<std::string>& expectedBranch, std::stop_token token = {});

  // How resolveOperation() ends the operation in progress: neither flag continues it.
  struct OperationResolution {
    bool abort = false;  // back to the state before the operation began
    bool skip = false;   // drop the current commit (not for a merge)
  };
  // Gated: continues, aborts or skips the operation in progress, which must be `operation`
  // ("Git 操作状态已变化，请刷新。"). Both flags, and a skipped merge, throw "当前操作无法跳过。" before
  // any git run that changes something. git decides whether continuing is possible; a further conflict
  // leaves the operation in progress and throws git's report.
  void resolveOperation(const std::string& root, GitOperation operation, OperationResolution resolution,
                        std::stop_token token = {});

  // ---- Reset, revert and cherry-pick of a history commit (commit_action.cpp) ----

  // Gated: the context of resetting the current branch (`expectedBranch`, at `expectedHead`, empty before
  // the first commit) to `target`: the first capture and the number of its changes other than untracked
  // ones, once the repository is idle and a second capture agrees. Changes nothing. Throws
  // "当前分支或 HEAD 已变化，请刷新后重新选择。" (a detached HEAD too), the idle guard's texts and
  // "检查期间工作树发生变化，请重新发起 Reset。".
  ResetContext prepareReset(const std::string& root, const Commit& target, const std::string& expectedHead,
                            const std::string& expectedBranch, std::stop_token token = {});

  struct CommitActionRequest {
    CommitAction action = CommitAction::revert;
    ResetMode resetMode = ResetMode::mixed;       // read only by a reset
    std::optional<std::int64_t> mainline{};       // the parent a merge commit is taken against (1: first)
    std::string expectedHead{};                   // the HEAD the client last saw
    std::optional<std::string> expectedBranch{};  // the branch it last saw; absent when detached
    std::optional<ResetContext> resetContext{};   // prepareReset()'s context; read only by a reset
  };
  // Gated: resets the current branch to `target` (and marks it so that automatic updates only fetch),
  // or reverts or cherry-picks it. Throws, before the gate, "提交标识无效，请刷新历史。" for an id that
  // is not 40 or 64 lower-case hexadecimal digits; then the stale-state texts, "请先完成或中止当前 Git 操作。",
  // "所选提交已不可用，请重新选择。"; for a reset the context's and capture's texts and
  // "Hard Reset 会覆盖未跟踪或已忽略的路径：" + path + "。请先移走该路径。"; for a revert or cherry-pick
  // the clean-tree and mainline texts, and git's report when it stops (the operation stays in progress).
  void commitAction(const std::string& root, const Commit& target, const CommitActionRequest& request,
                    std::stop_token token = {});

  // ---- Fetch and pull (pull_context.cpp, fetch.cpp, pull.cpp, automatic_update.cpp, remote_actions.cpp) ----

  // Gated: what a pull of the worktree at `root` (used as given) would work on: the current branch, the
  // remote branch it tracks, the remotes and a capture of the worktree. Local changes and a branch
  // without a commit are accepted here. Throws "Detached HEAD 无法 Pull，请先检出本地分支。",
  // "当前分支 " + branch + " 没有跟踪远程分支。请先为它设置上游分支，再执行 Pull。",
  // "当前分支已变化，请重新执行 Pull。", the idle guard's texts and "工作树正在变化，请重试。" when two
  // captures of the read differ.
  PullContext preparePull(const std::string& root, std::stop_token token = {});
  // Gated: fetches the context's tracked branch and brings the current branch up to it: nothing to do,
  // a fast-forward, or on diverged branches the options' merge or rebase ("分支已分叉，请选择 Merge 或
  // Rebase。" for fastForward, after the fetch). `options` must name the context's source. The object
  // id of the automatic stash the integration made and kept, if any (pull.cpp).
  std::optional<std::string> pull(const PullContext& context, const PullOptions& options, std::stop_token token = {});
  // Gated: continues a pull that ended diverged with a merge or a rebase of the fetched commit; the
  // kept automatic stash's object id, if one was made (pull.cpp).
  std::optional<std::string> resolvePull(const PullDivergence& divergence, BranchAction action, bool autoStash,
                                         std::stop_token token = {});
  // Gated: the automatic update of the current branch, which must still be `expectedBranch` at
  // `expectedHead`: only a fetch for a branch marked fetch-only, else a fetch and at most a fast-forward
  // of a clean tree (automatic_update.cpp).
  AutomaticUpdate automaticPull(const std::string& root, const std::string& expectedHead,
                                const std::string& expectedBranch, std::stop_token token = {});
  // Gated: fetches the context's tracked branch with tags and returns the fast-forward decision,
  // divergence included, for the client to resolve (automatic_update.cpp).
  PullResult pullFromUpstream(const PullContext& context, bool autoStash, bool prune, std::stop_token token = {});
  // Gated: the quick actions: fetch all remotes, push with git's defaults, stash the local changes, or
  // a fast-forward-only pull of the current branch with tags (remote_actions.cpp).
  void remote(const std::string& root, RemoteAction action, std::stop_token token = {});
  // ---- File actions (file_actions.cpp) ----

  // Gated: the context of a file action on `file`: the working state once the repository is idle, the
  // file is among its changes ("文件状态已变化，请刷新并重新选择。") and a second capture agrees. Changes
  // nothing.
  FileActionContext prepareFileAction(const std::string& root, const FileChange& file, std::stop_token token = {});
  // The same for several files. Throws "请选择要处理的文件。" before the gate for an empty list; with
  // `expectedHead` given, "当前分支或 HEAD 已变化，请刷新并重新选择。" unless HEAD and the branch
  // (`expectedBranch`, absent for a detached HEAD) are the captured ones.
  FileActionContext prepareFileAction(const std::string& root, const std::vector<FileChange>& files,
                                      const std::optional<std::string>& expectedHead,
                                      const std::optional<std::string>& expectedBranch, std::stop_token token = {});

  // Gated: performs `action` on the context's files while the repository is exactly as captured:
  // discards the unstaged changes (from the index) or all changes (index and worktree from HEAD; a
  // staged new file is deleted), stops tracking one file (it stays on disk), or moves one untracked
  // file to the Trash. Every refusal comes before the one changing step: the context's and the
  // action's texts, "恢复所选文件会覆盖未跟踪或已忽略的路径：" + path + "。请先移走该路径。",
  // "所选文件涉及目录结构变更，请一并选择关联路径：" + path + "。" and "执行前文件再次变化，未丢弃改动。";
  // the Trash's std::system_error passes through.
  void fileAction(const FileActionContext& context, FileAction action, std::stop_token token = {});

 private:
  // The pull context's reader, under the caller's hold of the gate; `automatic` also refuses local
  // changes and a branch without a commit ("工作树有改动或尚无提交，自动 Pull 已跳过。").
  PullContext readPullContext(const std::string& root, bool automatic, std::stop_token token);
  // The manual pull's checks, fetch and integration under the caller's hold of the gate (pull.cpp).
  std::optional<std::string> pullBody(const PullContext& context, const PullOptions& options, std::stop_token token);
  // Up to date, a fast-forward through integratePull, or a divergence, for the fetched commit `fetched`
  // (pull.cpp). Under the caller's hold of the gate.
  PullResult fastForward(const detail::CheckedRoot& root, const PullContext& context, const std::string& fetched,
                         bool autoStash);
  // Integrates `fetched` by `strategy`, carrying local changes in an automatic stash when `autoStash`
  // allows; the kept stash's object id, if one was made (pull.cpp). Under the caller's hold of the gate.
  std::optional<std::string> integratePull(const detail::CheckedRoot& root, const PullContext& context,
                                           const std::string& fetched, PullStrategy strategy, bool autoStash);

  // Takes the gate, checks for cancellation, validates `path` (and HEAD against `expectedHead` when
  // given) and returns work(root) with the checked root; the gate is handed on along every path.
  // Defined in gated.hpp.
  template <class Work>
  auto gated(const std::string& path, const std::optional<std::string>& expectedHead, std::stop_token token,
             Work&& work);

  GitCommandLine commandLine_;
  OperationGate gate_;
  GitServiceOptions options_;
};

}  // namespace vell
