// User-facing texts of GitService's command core and of its feature areas. One constant per text;
// texts that a name or a number completes end where that part is appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vell::detail::messages {

// Command core.
inline constexpr std::string_view kGitFailedPrefix = "Git 操作失败（";  // then the exit status
// Closes the full-width bracket that kGitFailedPrefix opens, so the two must change together.
// Status 128 gives "Git 操作失败（128）。".
inline constexpr std::string_view kGitFailedSuffix = "）。";
inline constexpr std::string_view kNotRepository = "请选择普通 Git 仓库或工作树。";
// The path goes last with no full stop after it, so no punctuation can be mistaken for part of the
// path.
inline constexpr std::string_view kNotRepositoryRoot = "此位置不是 Git 仓库或工作树的根目录：";  // then the path
inline constexpr std::string_view kHeadUnreadable = "无法读取当前工作树的 HEAD。";
inline constexpr std::string_view kRootChanged = "工作树目录已经变化，请重新打开仓库。";
inline constexpr std::string_view kHeadChanged = "HEAD 已被其他操作修改，请刷新后重试。";

// Validators and content fingerprints.
inline constexpr std::string_view kRefInvalid = "引用名称无效，请刷新分支列表。";
inline constexpr std::string_view kPathInvalid = "文件路径无效。";
inline constexpr std::string_view kParentOutsidePrefix = "路径的父目录已指向工作树之外：";  // then the path
// Starts with the full stop that ends the sentence holding the path; the advice that follows is a
// sentence of its own.
inline constexpr std::string_view kParentOutsideSuffix = "。请手动检查。";
// Follows the path (the text begins with a space).
inline constexpr std::string_view kNotRegularSuffix =
    " 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。";

// Idle guard.
inline constexpr std::string_view kOperationInProgress = "请先解决冲突，完成或中止当前 Git 操作。";
// The text promises that lock files are left alone, as do the config.lock text and
// kRefLockedSuffix. Code that removed a lock would make all three untrue.
inline constexpr std::string_view kIndexLocked = "Git index.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。";

// Repository snapshot and history.
inline constexpr std::string_view kHistoryChanged = "提交历史已更新，请刷新后继续浏览。";
inline constexpr std::string_view kHistoryOffsetInvalid = "提交历史位置无效。";
inline constexpr std::string_view kCompareNeedsTwoBranches = "请至少选择两个分支进行分叉对比。";

// Staging, the staged snapshot and the commit.
inline constexpr std::string_view kNothingStaged = "请先暂存本次要提交的文件。";
inline constexpr std::string_view kCommitSubjectInvalid = "请填写有效的提交标题。";
inline constexpr std::string_view kStagedChanged = "暂存内容或分支已变化，请检查后重新提交。";

// Diffs of the worktree and of history commits.
inline constexpr std::string_view kSymlinkPrefix = "符号链接 → ";  // then the link's stored target
// The limit is written out in the text and not derived from a constant, so a changed limit must be
// changed here and in kWorkingFileTooLarge by hand.
inline constexpr std::string_view kFileTooLarge = "文件超过 2 MB，请在外部编辑器中查看。";
inline constexpr std::string_view kBinaryFile = "二进制文件，无法显示文本差异。";
inline constexpr std::string_view kUntrackedPrefix = "未跟踪文件：";  // then the path, a line feed, the text
inline constexpr std::string_view kCommitIdInvalid = "提交标识无效，请刷新历史。";

// Checkout.
inline constexpr std::string_view kCheckoutNotLocalBranch = "请选择本地分支。";
inline constexpr std::string_view kCheckoutTargetMoved = "目标分支已变化，请刷新后重新发起切换。";
inline constexpr std::string_view kCheckoutRootMoved = "工作树路径已变化，请重新打开。";
inline constexpr std::string_view kCheckoutCaptureChanged = "捕获期间工作树发生变化，请重试。";
// Tells the user that nothing was carried out, so it holds only when thrown before the first
// change to the worktree, the index or a ref.
inline constexpr std::string_view kCheckoutStateChanged =
    "工作树、HEAD 或暂存内容已变化。未执行处理，请刷新后重新选择。";
// Git refuses by default to check out one branch in two worktrees, so the way forward is to go to
// the worktree that has it.
inline constexpr std::string_view kCheckoutTargetOccupied = "目标分支已被其他工作树占用，请重新选择并前往该工作树。";
inline constexpr std::string_view kCheckoutStashUnborn = "首次提交前无法创建 Stash；请先提交或取消切换。";
// Makes two statements, that no stash exists and that the branch was not switched. It therefore
// fits only between the stash attempt and the switch.
inline constexpr std::string_view kCheckoutNoStashCreated = "未创建 Stash（可能只有未选择的未跟踪文件）；未切换分支。";
inline constexpr std::string_view kCheckoutDiscardUnborn = "首次提交前请手动处理已暂存文件，未丢弃这些文件。";
// Says that discarding stopped, not that nothing was discarded: files handled before HEAD moved
// may already be gone. Keep that difference from kCheckoutStateChanged when rewording.
inline constexpr std::string_view kCheckoutHeadMovedDuringDiscard = "丢弃过程中 HEAD 已变化，已停止。";
inline constexpr std::string_view kCheckoutTrashFileChangedPrefix = "文件已变化，停止移到废纸篓：";  // then the path
inline constexpr std::string_view kCheckoutNotClean = "存在未提交改动，请先选择 Stash、提交、丢弃或取消。";
inline constexpr std::string_view kCheckoutBranchMovedDuringResolve = "处理期间分支发生变化，已停止 Checkout。";
inline constexpr std::string_view kCheckoutTrackedChangesRemain =
    "仍有已跟踪改动（可能被外部工具修改），已停止 Checkout。";
inline constexpr std::string_view kCheckoutContextChangedBeforeSwitch = "切换前上下文再次变化，已停止 Checkout。";
// Follows the failure's text; then the stash's object id and the suffix.
inline constexpr std::string_view kKeptStashNotePrefix = "\n已创建的 Stash 保留，未自动应用：";
// Names --index because git stash apply and pop without it bring staged modifications back as
// unstaged ones.
inline constexpr std::string_view kKeptStashNoteSuffix = "。可在 Stashes 中查看，恢复暂存状态时使用 --index。";
inline constexpr std::string_view kRestoreWouldOverwritePrefix =
    "恢复所选文件会覆盖未跟踪或已忽略的路径：";  // then the path
// Shared by restoreWouldOverwrite() and hardResetWouldOverwrite(), so an edit here changes both
// messages and must read well after either prefix.
inline constexpr std::string_view kRestoreWouldOverwriteSuffix = "。请先移走该路径。";

// Stashes.
inline constexpr std::string_view kStashMessageNotSingleLine = "储藏说明需为单行文本。";
inline constexpr std::string_view kStashHeadMoved = "当前分支或 HEAD 已变化，未创建储藏。";
// A stash entry is a commit with HEAD's commit as a parent, so git cannot make one before the
// first commit. kCheckoutStashUnborn and kPullStashUnborn rest on the same limit but advise
// differently.
inline constexpr std::string_view kStashUnborn = "首次提交前无法创建储藏。";
inline constexpr std::string_view kStashNothingToSave = "当前工作树没有可储藏的改动。";
// Differs from kStashNothingToSave by pointing to the option for untracked files, so it suits a
// request that left them out.
inline constexpr std::string_view kStashNothingTrackedToSave =
    "当前没有已跟踪文件的改动可储藏（如需包含未跟踪文件，请勾选对应选项）。";
inline constexpr std::string_view kStashIdInvalid = "储藏标识无效。";
inline constexpr std::string_view kStashGone = "该储藏已不存在，请刷新列表。";
inline constexpr std::string_view kStashPatchIdInvalid = "Stash 标识无效。";
// Branches and worktrees.
inline constexpr std::string_view kBranchNameInvalidPrefix = "分支名称无效：";  // then the name
// Several suffixes are this same lone full stop. Each message has its own constant, so the end of
// one sentence can change without touching the others.
inline constexpr std::string_view kBranchNameInvalidSuffix = "。";
inline constexpr std::string_view kSourceBranchChanged = "来源分支已变化，请重新创建。";
inline constexpr std::string_view kRemoteBranchRequired = "请选择一个远程分支。";
inline constexpr std::string_view kRemoteBranchChanged = "远程分支已变化，请刷新后重试。";
inline constexpr std::string_view kNewBranchNameRequired = "请输入新的分支名称。";
inline constexpr std::string_view kBranchMoved = "目标分支已变化，请刷新后重试。";
inline constexpr std::string_view kLocalBranchOnly = "仅支持检查本地分支的删除状态。";
inline constexpr std::string_view kCurrentBranchUndeletable = "当前检出的分支不可删除。";
// The blanks around the inserted names belong to the three pieces, and checkedOutElsewhere() adds
// none. Branch "topic" in worktree "wt" gives "分支 topic 已在工作树 wt 检出，无法删除。".
inline constexpr std::string_view kCheckedOutPrefix = "分支 ";        // then the branch
inline constexpr std::string_view kCheckedOutInfix = " 已在工作树 ";  // then the worktree's name
inline constexpr std::string_view kCheckedOutSuffix = " 检出，无法删除。";
inline constexpr std::string_view kDeleteFailedPrefix = "删除分支 ";  // then the branch
inline constexpr std::string_view kDeleteFailedSuffix = " 失败。";
inline constexpr std::string_view kWorktreeDestinationNotAbsolute = "请输入工作树的完整目录。";
inline constexpr std::string_view kWorktreeOfOtherRepository = "该路径已不属于当前仓库。";

// The commit identity.
inline constexpr std::string_view kIdentityNotOneLine = "Git 姓名和邮箱需要各占一行。";
inline constexpr std::string_view kConfigNotRegular = "仓库配置不是常规文件，请通过 Git 修改提交身份。";
inline constexpr std::string_view kConfigLockFailed = "无法锁定仓库配置。请检查权限或等待其他 Git 操作完成。";
inline constexpr std::string_view kIdentityChanged = "Git 提交身份已在其他位置修改，请重新读取。";
inline constexpr std::string_view kConfigChanged = "仓库配置已变化，请重新读取。";
inline constexpr std::string_view kConfigSaveFailed = "无法保存仓库的 Git 配置。";

// Two-sided file comparison and its blob readers.
inline constexpr std::string_view kComparisonConflicted = "冲突文件有多个暂存版本，无法导出为两侧比较。";
inline constexpr std::string_view kComparisonHeadMoved = "HEAD 已变化，请刷新后重新选择文件。";
inline constexpr std::string_view kComparisonNotText = "外部对比仅支持 UTF-8 文本文件。";
inline constexpr std::string_view kIndexNoSingleVersion = "暂存区在此路径没有单一文本版本。";
inline constexpr std::string_view kNotPlainTextFile = "此路径不是普通文本文件。";
inline constexpr std::string_view kWorkingFileOutside = "文件已移出当前工作树，无法导出比较。";
// No function below completes this prefix; whoever uses it appends the errno text. The same holds
// for kGitignoreUnsafePrefix.
inline constexpr std::string_view kWorkingFileUnreadablePrefix = "无法读取工作区文件：";  // then the errno text
// Repeats the 2 MB of kFileTooLarge with a different consequence: here the export of a comparison
// fails, there the display of a file.
inline constexpr std::string_view kWorkingFileTooLarge = "文件超过 2 MB，无法导出比较。";

// Ignore rules.
inline constexpr std::string_view kIgnoreLineBreakInName =
    "此文件名包含换行或控制字符，无法用单行 .gitignore 规则准确表达。";
inline constexpr std::string_view kIgnoreNoExtension = "此文件没有扩展名。";
inline constexpr std::string_view kIgnoreFileAtRoot = "此文件位于仓库根目录，不能忽略整个仓库。";
inline constexpr std::string_view kGitignoreUnsafePrefix = "无法安全编辑 .gitignore：";  // then the errno text
inline constexpr std::string_view kGitignoreNotRegular = ".gitignore 不是普通文件，无法编辑。";
inline constexpr std::string_view kGitignoreBusy = ".gitignore 正被占用。";
// Reports a change already made: the rule is in .gitignore, yet another rule includes the path
// again. It is true only after the write. The two literals join without a separator, so the blank
// before ".gitignore" must stay at the end of the first.
inline constexpr std::string_view kIgnoreRuleReincluded =
    "规则已写入 .gitignore，但此路径仍被其他规则重新包含。请检查子目录中的 "
    ".gitignore，或选择忽略所在目录。文件仍保留在本地。";

// Remotes.
inline constexpr std::string_view kRemoteNameOrURLInvalid = "请输入有效的远程名称（不含空格或斜杠）和地址。";
inline constexpr std::string_view kRemoteURLInvalid = "请输入有效的远程地址。";
inline constexpr std::string_view kRemoteNameInvalid = "远程名称无效。";
// git deletes a remote's tracking refs before it fails on a locked configuration: refused first.
inline constexpr std::string_view kConfigLocked = "Git config.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。";

// Repository environment report.
inline constexpr std::string_view kGpgSignUnset = "未启用（继承默认）";
inline constexpr std::string_view kConfigUnset = "未设置";
inline constexpr std::string_view kOriginSeparator = " · ";  // between a setting's origin and its value

// Repository and branch settings.
inline constexpr std::string_view kNotOnLocalBranch = "当前不位于本地分支。";
// Merge or rebase of a chosen ref, and the operation in progress.
inline constexpr std::string_view kBranchChangedOrDetached = "当前分支已变化或处于 detached HEAD，请刷新。";
// Thrown by GitService::branchAction() when the ref's full name no longer resolves to the object
// id that the client sent. The check matters because merge and rebase are then given the name, not
// the id, and would otherwise take in commits the user never saw.
inline constexpr std::string_view kChosenRefMoved = "所选引用已变化，请刷新后重试。";
// Thrown by GitService::resolveOperation() when currentOperation() finds another operation than
// the one named, or none. If the client says merge while a rebase directory exists, rebase is
// found and the request is refused; otherwise "commit --no-edit" would run in the middle of the
// rebase.
inline constexpr std::string_view kOperationStateChanged = "Git 操作状态已变化，请刷新。";
// resolutionArguments() throws this in two cases: skip for a merge, which git has no command for,
// and abort together with skip for whichever operation. Both are refused before a command that
// changes the repository runs.
inline constexpr std::string_view kOperationCannotSkip = "当前操作无法跳过。";

// Reset preparation; reset, revert and cherry-pick of a history commit.
inline constexpr std::string_view kResetPrepareHeadChanged = "当前分支或 HEAD 已变化，请刷新后重新选择。";
inline constexpr std::string_view kResetPrepareCaptureChanged = "检查期间工作树发生变化，请重新发起 Reset。";
// A held ref lock: "Git ", the lock's name, then the suffix.
inline constexpr std::string_view kRefLockedPrefix = "Git ";
// Begins with a blank, as kRefLockedPrefix ends with one, so the lock's name is passed bare:
// "HEAD.lock" gives "Git HEAD.lock 已存在，…".
inline constexpr std::string_view kRefLockedSuffix = " 已存在，请等待其他操作完成。Vell 不会删除锁文件。";
inline constexpr std::string_view kFinishOperationFirst = "请先完成或中止当前 Git 操作。";
inline constexpr std::string_view kCommitUnavailable = "所选提交已不可用，请重新选择。";
inline constexpr std::string_view kResetHeadChanged = "当前分支或 HEAD 已变化，请重新发起 Reset。";
// Speaks of the time after the user confirmed, while kResetPrepareCaptureChanged belongs to the
// inspection before it. Swapping them would tell the user the wrong step to repeat.
inline constexpr std::string_view kResetContextChanged = "确认后工作树、HEAD 或暂存区已变化，请刷新后重新发起 Reset。";
inline constexpr std::string_view kHardResetWouldOverwritePrefix =
    "Hard Reset 会覆盖未跟踪或已忽略的路径：";  // then the path and kRestoreWouldOverwriteSuffix
inline constexpr std::string_view kResetChangedBeforeRun = "执行前工作树再次变化，请重新发起 Reset。";
inline constexpr std::string_view kCommitActionNotCleanPrefix =
    "请先提交或暂存到 Stash 当前工作树的改动，再执行 ";  // then "revert" or "cherry-pick" and "。"
inline constexpr std::string_view kCommitActionNotCleanSuffix = "。";
inline constexpr std::string_view kMainlineNotNeeded = "此提交不需要选择主线父提交。";
// A merge commit has several parents, so its change is defined only against a chosen one; git
// revert and cherry-pick take that choice as the -m number.
inline constexpr std::string_view kMainlineRequired = "合并提交需要选择主线父提交。";

// File actions.
inline constexpr std::string_view kFileSelectionEmpty = "请选择要处理的文件。";
inline constexpr std::string_view kFileActionHeadChanged = "当前分支或 HEAD 已变化，请刷新并重新选择。";
inline constexpr std::string_view kFileStatusChanged = "文件状态已变化，请刷新并重新选择。";
// States that no action was carried out, so it must be thrown before the first file is touched.
// kFilesChangedBeforeDiscard makes the same promise for a discard.
inline constexpr std::string_view kFileActionStateChanged = "文件、HEAD 或暂存区已变化，未执行操作。请重新选择。";
inline constexpr std::string_view kFileActionNotApplicable = "所选文件不支持此操作。请检查暂存状态与首次提交。";
inline constexpr std::string_view kUntrackNeedsOneTrackedFile = "请选择一个在暂存区中已跟踪的文件。";
inline constexpr std::string_view kTrashNeedsOneFile = "请选择一个要移到废纸篓的文件。";
inline constexpr std::string_view kNothingRestorable = "部分所选文件没有可恢复的暂存版本，请重新选择。";
inline constexpr std::string_view kDirectoryStructurePrefix =
    "所选文件涉及目录结构变更，请一并选择关联路径：";  // then the path
inline constexpr std::string_view kDirectoryStructureSuffix = "。";
inline constexpr std::string_view kFilesChangedBeforeDiscard = "执行前文件再次变化，未丢弃改动。";

// Pull context and the tracked branch's fetch.
inline constexpr std::string_view kPullDetachedHead = "Detached HEAD 无法 Pull，请先检出本地分支。";
inline constexpr std::string_view kPullNoUpstreamPrefix = "当前分支 ";  // then the branch
inline constexpr std::string_view kPullNoUpstreamSuffix = " 没有跟踪远程分支。请先为它设置上游分支，再执行 Pull。";
inline constexpr std::string_view kPullBranchChanged = "当前分支已变化，请重新执行 Pull。";
// One text for two causes, local changes or no commit yet, so the user cannot tell from it which
// one applied.
inline constexpr std::string_view kPullAutomaticSkipped = "工作树有改动或尚无提交，自动 Pull 已跳过。";
inline constexpr std::string_view kPullTreeChanging = "工作树正在变化，请重试。";
inline constexpr std::string_view kPullSourceChanged = "跟踪的远程分支已变化，请重新执行 Pull。";
inline constexpr std::string_view kFetchTargetMismatch = "获取的提交与远程跟踪分支已不一致，请重新 Fetch。";
// Asks for a new pull, whereas kFetchTargetMismatch asks for a new fetch; keep the advice matched
// to the step that failed.
inline constexpr std::string_view kFetchTargetMoved = "远程跟踪分支已变化，请重新执行 Pull。";

// The pull's integration.
inline constexpr std::string_view kIgnoredFileAtRiskPrefix =
    "整合可能覆盖已忽略文件，已停止并保留数据：";  // then the path
inline constexpr std::string_view kIgnoredFileAtRiskSuffix = "。请先手动保存。";
inline constexpr std::string_view kPullStateChanged = "工作树、HEAD 或暂存内容已变化，请重新执行 Pull。";
inline constexpr std::string_view kPullCommitFirst =
    "请先提交改动，或勾选「自动贮藏恢复本地文件」再进行 Merge 或 Rebase。";
inline constexpr std::string_view kPullStashUnborn = "首次提交前无法贮藏，请先保存本地文件。";
inline constexpr std::string_view kPullChangedBeforeStash = "本地文件已变化，未执行贮藏。请重新 Pull。";
inline constexpr std::string_view kPullNoStashCreated = "未创建自动 Stash，已停止 Pull。";
inline constexpr std::string_view kPullChangedBeforeIntegration = "整合前工作树已变化，已停止 Pull。";
// By now the integration has happened and the stash has not been put back, so the text asks for a
// manual restore. kPullChangedBeforeIntegration can still say that the pull was stopped.
inline constexpr std::string_view kPullChangedAfterIntegration = "整合后工作树已变化，请手动恢复贮藏。";
// Ends with a line feed so that git's own text starts on a line of its own. It first says that the
// remote commits are in, since a failed restore does not undo them.
inline constexpr std::string_view kPullRestoreFailed =
    "远程提交已整合，但恢复本地文件时遇到问题。\n";                                // then git's text
inline constexpr std::string_view kPullKeptStashPrefix = "\n自动 Stash 仍保留：";  // then the stash's object id
inline constexpr std::string_view kPullKeptStashSuffix = "。";
inline constexpr std::string_view kPullRelationUnreadable = "无法读取本地与上游的提交关系，请重新执行 Pull。";
inline constexpr std::string_view kPullNoCommonBasePrefix = "当前分支与 ";  // then the upstream's short name
// Says no visible common ancestor, since in a shallow clone one may exist beyond the history that
// was fetched.
inline constexpr std::string_view kPullNoCommonBaseSuffix = " 没有可见的共同祖先，无法快进。";
inline constexpr std::string_view kPullWrongSourcePrefix = "请选择当前分支跟踪的远程分支 ";  // then the upstream
inline constexpr std::string_view kPullWrongSourceSuffix = "。";
// True only before the fetch, because it says that none has run. kPullChangedDuringFetch is its
// counterpart afterwards: fetched, but not integrated into the branch.
inline constexpr std::string_view kPullLocalChanges = "工作树有未提交改动，请先提交或贮藏。尚未 Fetch。";
inline constexpr std::string_view kPullChangedDuringFetch = "Fetch 已完成，但本地上下文已变化，未整合到当前分支。";
// With commits on both sides, say 2 local and 3 upstream, a fast-forward is impossible and the
// user has to choose how to join them.
inline constexpr std::string_view kPullDiverged = "分支已分叉，请选择 Merge 或 Rebase。";

// The automatic update.
inline constexpr std::string_view kAutomaticUpdateStopped = "当前分支或 HEAD 已变化，自动更新已停止。";
inline constexpr std::string_view kAutomaticPullStopped = "当前分支或 HEAD 已变化，自动 Pull 已停止。";
inline constexpr std::string_view kAutomaticPullDivergedPrefix = "当前分支与 ";  // then the upstream's name
inline constexpr std::string_view kAutomaticPullDivergedSuffix = " 已分叉，请手动 Pull 选择 Merge 或 Rebase。";

// The texts that a value completes.
inline std::string gitFailed(std::int32_t status) {
  // In C++20, std::string has no operator+ for a string_view, so each piece is turned into a
  // std::string first; the functions below do the same. A negative status prints with its minus
  // sign.
  return std::string(kGitFailedPrefix) + std::to_string(status) + std::string(kGitFailedSuffix);
}
// Returns a new string, so the view passed in need only live for the call. The path is inserted
// byte for byte, without quoting or escaping.
inline std::string notRepositoryRoot(std::string_view path) {
  return std::string(kNotRepositoryRoot) + std::string(path);
}
inline std::string parentOutside(std::string_view path) {
  return std::string(kParentOutsidePrefix) + std::string(path) + std::string(kParentOutsideSuffix);
}
// The result starts with a line feed and is no message by itself: it is appended to the text of a
// failure. pullKeptStash() returns the same kind of addition.
inline std::string keptStashNote(std::string_view oid) {
  return std::string(kKeptStashNotePrefix) + std::string(oid) + std::string(kKeptStashNoteSuffix);
}
inline std::string trashFileChanged(std::string_view path) {
  return std::string(kCheckoutTrashFileChangedPrefix) + std::string(path);
}
inline std::string restoreWouldOverwrite(std::string_view path) {
  return std::string(kRestoreWouldOverwritePrefix) + std::string(path) + std::string(kRestoreWouldOverwriteSuffix);
}
// Here the path leads and the fixed text follows, so there is no prefix constant.
inline std::string notRegular(std::string_view path) { return std::string(path) + std::string(kNotRegularSuffix); }
inline std::string pullNoUpstream(std::string_view branch) {
  return std::string(kPullNoUpstreamPrefix) + std::string(branch) + std::string(kPullNoUpstreamSuffix);
}
inline std::string ignoredFileAtRisk(std::string_view path) {
  return std::string(kIgnoredFileAtRiskPrefix) + std::string(path) + std::string(kIgnoredFileAtRiskSuffix);
}
inline std::string pullKeptStash(std::string_view oid) {
  return std::string(kPullKeptStashPrefix) + std::string(oid) + std::string(kPullKeptStashSuffix);
}
inline std::string pullNoCommonBase(std::string_view upstream) {
  return std::string(kPullNoCommonBasePrefix) + std::string(upstream) + std::string(kPullNoCommonBaseSuffix);
}
inline std::string pullWrongSource(std::string_view upstream) {
  return std::string(kPullWrongSourcePrefix) + std::string(upstream) + std::string(kPullWrongSourceSuffix);
}
inline std::string automaticPullDiverged(std::string_view upstream) {
  return std::string(kAutomaticPullDivergedPrefix) + std::string(upstream) + std::string(kAutomaticPullDivergedSuffix);
}
inline std::string branchNameInvalid(std::string_view name) {
  return std::string(kBranchNameInvalidPrefix) + std::string(name) + std::string(kBranchNameInvalidSuffix);
}
// Both parameters are string_views, so swapped arguments compile and yield a message with branch
// and worktree exchanged.
inline std::string checkedOutElsewhere(std::string_view branch, std::string_view worktree) {
  return std::string(kCheckedOutPrefix) + std::string(branch) + std::string(kCheckedOutInfix) + std::string(worktree) +
         std::string(kCheckedOutSuffix);
}
inline std::string deleteFailed(std::string_view branch) {
  return std::string(kDeleteFailedPrefix) + std::string(branch) + std::string(kDeleteFailedSuffix);
}

inline std::string refLocked(std::string_view lock) {
  return std::string(kRefLockedPrefix) + std::string(lock) + std::string(kRefLockedSuffix);
}
// Takes its ending from the restore message, so there is no suffix constant of its own to look
// for.
inline std::string hardResetWouldOverwrite(std::string_view path) {
  return std::string(kHardResetWouldOverwritePrefix) + std::string(path) + std::string(kRestoreWouldOverwriteSuffix);
}
// The action is put into the sentence as given, without translation: "revert" ends the message
// with "再执行 revert。".
inline std::string commitActionNotClean(std::string_view action) {
  return std::string(kCommitActionNotCleanPrefix) + std::string(action) + std::string(kCommitActionNotCleanSuffix);
}
// Names one path per message; a caller that finds several related paths has to pick one or build a
// message for each.
inline std::string directoryStructure(std::string_view path) {
  return std::string(kDirectoryStructurePrefix) + std::string(path) + std::string(kDirectoryStructureSuffix);
}

}  // namespace vell::detail::messages
