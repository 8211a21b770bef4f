// The steps that every pull flow shares, below GitService's gated operations: the tracked source of a
// branch, its re-check, the one fetch of the tracked branch and the check of what it fetched. Nothing
// here takes the gate: callers hold it. Blocking; throws as GitService does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/pull_context.hpp"
#include "core/model/pull_records.hpp"

namespace vell::detail {

// `text` cut at every `separator`, empty pieces dropped.
std::vector<std::string> splitDropEmpty(const std::string& text, char separator);

struct PulledSource {
  std::vector<std::string> remotes;  // every remote, in git's order
  PullSource source;
};

// The remotes and the remote branch that the local branch `branch` (a short name) tracks:
// branch.<branch>.remote must be a listed remote (byte for byte) not beginning with "-",
// branch.<branch>.merge a well-formed ref below "refs/heads/", and the branch must have a
// remote-tracking ref; else "当前分支 <branch> 没有跟踪远程分支。…" (git's text for a malformed ref).
PulledSource pullSource(const CheckedRoot& root, const std::string& branch);

// The context's branch still tracks exactly the context's source ("跟踪的远程分支已变化，请重新执行
// Pull。"); the list of remotes is not compared.
void validatePullSource(const CheckedRoot& root, const PullContext& context);

struct FetchSettings {
  bool tags;       // --tags instead of --no-tags
  bool prune;      // --prune, with the remote's own branch refspecs, instead of --no-prune
  bool automatic;  // the non-interactive environment: no prompt, no password program
};

// One atomic fetch of the tracked branch into its remote-tracking ref; the fetched commit, once
// FETCH_HEAD and the tracking ref name the same one ("获取的提交与远程跟踪分支已不一致，请重新 Fetch。").
std::string fetchUpstream(const CheckedRoot& root, const PullSource& source, FetchSettings settings);

// The arguments of that fetch after the command core's prefix, with the configured refspecs already
// read (`configured`: remote.<name>.fetch in order; read only when pruning).
std::vector<std::string> fetchArguments(const PullSource& source, FetchSettings settings,
                                        const std::vector<std::string>& configured);

// The source is unchanged and its tracking ref still points at `oid`
// ("远程跟踪分支已变化，请重新执行 Pull。", also for a ref that is gone).
void validateFetchedTarget(const CheckedRoot& root, const PullContext& context, const std::string& oid);

// Refuses ("整合可能覆盖已忽略文件，已停止并保留数据：" + path + "。请先手动保存。") when integrating the
// commit `target` could write over an ignored file: an ignored path equal to a path of the target's tree,
// a directory of one (the integration would put a directory where the file is) or below one (the file's
// directory would become a file). With `replayFrom` (the local HEAD of a rebase) the paths that the
// replayed commits, target..replayFrom without merges, touch are candidates too. The first ignored file in
// git's listing order that collides is named; paths compare byte for byte. Changes nothing; without ignored
// files only their listing runs. Both object ids come from git (the fetch, the capture).
void protectIgnoredFiles(const CheckedRoot& root, const std::string& target,
                         const std::optional<std::string>& replayFrom);

}  // namespace vell::detail
