// File actions on chosen files of the changes list, prepared and then performed. Git commands:
//   status, ls-files --stage, symbolic-ref, rev-parse   the captures and the idle guard (read-only)
//   ls-files --others --ignored, ls-tree -r HEAD       what a restore would overwrite, and HEAD's paths
//                                                      for the file-versus-directory check (read-only)
//   rm --cached --force -- <path...>                   untrack: the index entry goes, the file stays
//   restore --worktree --no-recurse-submodules [--source=<HEAD> --staged], paths on standard input
//                                                      the discard; paths travel NUL-ended as literal
//                                                      pathspecs, so any name reaches git unchanged
// The Trash is the platform's (no git). Before the one changing step (rm, restore or the move) the
// repository must still be exactly as captured, every file must qualify for the action, and a restore
// must overwrite no untracked or ignored item and split no file-versus-directory change; a discard
// captures once more right before it runs. Nothing is retried.
#include <algorithm>
#include <set>

#include "core/git/gated.hpp"
#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/git/path_sets.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"

namespace vell {

namespace {

namespace messages = detail::messages;

constexpr double kRestoreTimeout = 120.0;

// The paths of the index listing (`ls-files --stage -z`): the bytes after each record's first tab.
std::set<std::string> indexPaths(std::string_view listing) {
  std::set<std::string> paths;
  while (!listing.empty()) {
    const std::size_t end = std::min(listing.find('\0'), listing.size());
    const std::string_view record = listing.substr(0, end);
    if (const std::size_t tab = record.find('\t'); tab != std::string_view::npos) paths.emplace(record.substr(tab + 1));
    listing.remove_prefix(std::min(end + 1, listing.size()));
  }
  return paths;
}

// The preparation's steps after the gate: capture, expected HEAD, idle, the selection among the
// changes, and a second capture that agrees.
WorkingState captureSelection(const detail::CheckedRoot& root, const std::vector<FileChange>& files,
                              const std::optional<std::string>& expectedHead,
                              const std::optional<std::string>& expectedBranch) {
  WorkingState first = detail::workingState(root);
  if (expectedHead && (first.head != *expectedHead || first.branch != expectedBranch)) {
    throw VellError(messages::kFileActionHeadChanged);
  }
  detail::requireIdle(root, first);
  const std::vector<FileChange> changes = GitParser::status(first.status);
  for (const FileChange& file : files) {
    if (std::find(changes.begin(), changes.end(), file) == changes.end()) throw VellError(messages::kFileStatusChanged);
  }
  if (detail::recapture(root) != first) throw VellError(messages::kFileStatusChanged);
  return first;
}

void untrack(const detail::CheckedRoot& root, const FileActionContext& context, const std::set<std::string>& selected,
             const std::set<std::string>& index) {
  std::vector<std::string> tracked;  // sorted: a set's order
  std::set_intersection(selected.begin(), selected.end(), index.begin(), index.end(), std::back_inserter(tracked));
  if (context.files().size() != 1 || tracked.empty()) throw VellError(messages::kUntrackNeedsOneTrackedFile);
  GitArguments arguments{"rm", "--cached", "--force"};
  arguments.paths(tracked);
  detail::command(root, GitCommand{.arguments = arguments.build()});
}

void discard(const detail::CheckedRoot& root, const FileActionContext& context, FileAction action,
             const std::set<std::string>& selected, const std::set<std::string>& index,
             detail::CaseSensitivity sensitivity) {
  std::set<std::string> restorable = selected;
  if (action == FileAction::discardUnstaged) {
    std::erase_if(restorable, [&](const std::string& path) { return !index.contains(path); });
  }
  for (const FileChange& file : context.files()) {
    const std::vector<std::string> paths = actionPaths(file);
    if (std::none_of(paths.begin(), paths.end(), [&](const std::string& path) { return restorable.contains(path); })) {
      throw VellError(messages::kNothingRestorable);
    }
  }
  if (restorable.empty()) throw VellError(messages::kNothingRestorable);

  const std::vector<std::string> unprotected = detail::untrackedAndIgnoredPaths(root, context.state());
  if (const auto collision = detail::pathCollision(unprotected, restorable, sensitivity)) {
    throw VellError(messages::restoreWouldOverwrite(*collision));
  }
  std::vector<std::string> arguments{"restore", "--worktree", "--no-recurse-submodules"};
  if (action == FileAction::discardAll) {
    // A path that becomes a directory (or the reverse) between HEAD and the selection: restoring one
    // side alone would delete or replace the other.
    std::set<std::string> others = detail::treePaths(root, context.head());
    others.insert(index.begin(), index.end());
    for (const std::string& path : restorable) others.erase(path);
    if (const auto collision = detail::pathCollision(others, restorable, sensitivity)) {
      throw VellError(messages::directoryStructure(*collision));
    }
    arguments.insert(arguments.end(), {"--source=" + context.head(), "--staged"});
  }
  if (detail::recapture(root) != context.state()) throw VellError(messages::kFilesChangedBeforeDiscard);
  detail::command(root, withPathspecsOnInput(GitCommand{.arguments = std::move(arguments), .timeout = kRestoreTimeout},
                                             {restorable.begin(), restorable.end()}));
}

}  // namespace

FileActionContext GitService::prepareFileAction(const std::string& path, const FileChange& file,
                                                std::stop_token token) {
  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    WorkingState state = captureSelection(root, {file}, std::nullopt, std::nullopt);
    return FileActionContext(path, {file}, std::move(state));
  });
}

FileActionContext GitService::prepareFileAction(const std::string& path, const std::vector<FileChange>& files,
                                                const std::optional<std::string>& expectedHead,
                                                const std::optional<std::string>& expectedBranch,
                                                std::stop_token token) {
  if (files.empty()) throw VellError(messages::kFileSelectionEmpty);
  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    WorkingState state = captureSelection(root, files, expectedHead, expectedBranch);
    return FileActionContext(path, files, std::move(state));
  });
}

void GitService::fileAction(const FileActionContext& context, FileAction action, std::stop_token token) {
  gated(context.root(), std::nullopt, token, [&](const detail::CheckedRoot& root) {
    if (detail::workingState(root) != context.state()) throw VellError(messages::kFileActionStateChanged);
    detail::requireIdle(root, context.state());
    const bool hasHead = !context.head().empty();
    for (const FileChange& file : context.files()) {
      if (!applies(action, file, hasHead)) throw VellError(messages::kFileActionNotApplicable);
    }
    std::set<std::string> selected;
    for (const FileChange& file : context.files()) {
      for (std::string& path : actionPaths(file)) selected.insert(std::move(path));
    }
    const std::set<std::string> index = indexPaths(context.state().index);

    switch (action) {
      case FileAction::untrack:
        untrack(root, context, selected, index);
        return;
      case FileAction::trash:
        if (context.files().size() != 1) throw VellError(messages::kTrashNeedsOneFile);
        detail::validatePath(context.file().path);
        if (root.token().stop_requested()) throw CancellationError{};
        options_.moveToTrash(root.topLevel() + "/" + context.file().path);
        return;
      case FileAction::discardUnstaged:
      case FileAction::discardAll:
        discard(root, context, action, selected, index, detail::volumeCaseSensitivity(options_, root));
        return;
    }
  });
}

}  // namespace vell
