// The repository snapshot: one gated call that reads everything the read model holds about a
// worktree, from a fixed sequence of read-only git commands run one after another:
//   rev-parse --path-format=absolute --git-common-dir, worktree list --porcelain -z,
//   for-each-ref (branches, remote-tracking branches, tags), status --porcelain=v1 -z
//   --untracked-files=all, rev-parse --path-format=absolute --git-path index and write-tree (only with
//   staged and no conflicted entries), the first history
//   page (history.cpp), the in-progress markers, config --local --bool --get vell.autoPullDisabled,
//   rev-list --walk-reflogs --count refs/stash, and the upstream reads of the current branch.
// write-tree writes the tree object of the index into the object store (an object that the next
// commit would write anyway) and changes no ref. It runs on a private copy of the index, found with
// rev-parse --path-format=absolute --git-path index, read without following a link into a private
// 0700 directory and named by GIT_INDEX_FILE for that one run: on the user's own index, write-tree
// takes index.lock and renames it over the index, so a user's `git add` or `git commit` in another
// program would fail on that lock meanwhile, and the snapshot would fail on theirs. The copy gives the
// same tree; the user's index and its lock are never touched, and no hook runs for the copy. The
// status listing runs with GIT_OPTIONAL_LOCKS=0 for the same reason: git's optional index refresh
// would take index.lock.
#include <algorithm>

#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/history.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/text.hpp"
#include "core/platform/examined_file.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1024} * 1024;

// Copies the index at `source` into `directory` as "index", without following a final link; a missing
// index is left missing, which git reads as an empty one.
void copyIndex(const std::string& source, const PrivateDirectory& directory, const std::stop_token& token) {
  const FileAttributes attributes = attributesNoFollow(source);
  if (attributes.kind == FileKind::missing) return;
  const UniqueFd from = openExaminedFile(source, attributes);
  const UniqueFd to = createFileAt(directory.fd.get(), "index", 0600);
  const std::string readContext = "read '" + source + "'";
  const std::string writeContext = "write '" + directory.path + "/index'";
  std::string buffer(kCopyBlock, '\0');
  for (;;) {
    if (token.stop_requested()) throw CancellationError{};
    const std::size_t count = readSome(from.get(), buffer.data(), buffer.size(), readContext);
    if (count == 0) break;
    writeAll(to.get(), std::string_view(buffer.data(), count), writeContext);
  }
}

// The tree that write-tree records for the worktree's index, written from a private copy of it.
std::string indexTree(const detail::CheckedRoot& root) {
  const Bytes index =
      detail::rawLine(root, {"rev-parse", "--path-format=absolute", "--git-path", "index"}, accept::success);
  const PrivateDirectory directory = createPrivateDirectory(temporaryDirectory(), "vell-index-");
  const TreeRemoval removal(directory.path);
  copyIndex(index, directory, root.token());
  // write-tree writes the copy back when it completes the copy's cache tree, and every index write runs
  // the repository's post-index-change hook: a hooks directory that does not exist (in the private
  // directory) keeps the user's hook from running for an index that is not theirs.
  const CommandResult tree =
      detail::command(root, GitCommand{.arguments = {"write-tree"},
                                       .environment = {{"GIT_INDEX_FILE", directory.path + "/index"},
                                                       {"GIT_CONFIG_COUNT", "1"},
                                                       {"GIT_CONFIG_KEY_0", "core.hooksPath"},
                                                       {"GIT_CONFIG_VALUE_0", directory.path + "/no-hooks"}}});
  return decodeUtf8Lenient(withoutFinalLineFeed(tree.output));
}

const GitRef* findRef(const std::vector<GitRef>& refs, std::string_view fullName) {
  const auto found =
      std::find_if(refs.begin(), refs.end(), [&](const GitRef& ref) { return ref.fullName == fullName; });
  return found == refs.end() ? nullptr : &*found;
}

}  // namespace

RepositorySnapshot GitService::snapshot(const std::string& path, const std::optional<std::string>& ref,
                                        std::stop_token token) {
  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    const detail::Head current = detail::head(root);
    std::string commonDirectory =
        detail::rawLine(root, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, accept::success);

    const auto worktreeListing =
        detail::command(root, GitCommand{.arguments = {"worktree", "list", "--porcelain", "-z"}});
    auto worktrees = GitParser::worktrees(worktreeListing.output);
    for (Worktree& worktree : worktrees) worktree.path = canonicalPath(worktree.path);

    const GitCommand listRefs{.arguments = {"for-each-ref", "--sort=refname", std::string(GitParser::refFormat),
                                            "refs/heads", "refs/remotes", "refs/tags"}};
    const auto refListing = detail::command(root, listRefs);
    auto refs = GitParser::refs(refListing.output);

    const auto statusListing =
        detail::command(root, GitCommand{.arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all"},
                                         .environment = {{"GIT_OPTIONAL_LOCKS", "0"}}});
    auto changes = GitParser::status(statusListing.output);

    std::optional<std::string> tree;
    const bool anyStaged = std::any_of(changes.begin(), changes.end(), [](const FileChange& c) { return c.staged(); });
    const bool anyConflicted =
        std::any_of(changes.begin(), changes.end(), [](const FileChange& c) { return c.conflicted(); });
    if (anyStaged && !anyConflicted) tree = indexTree(root);

    std::optional<CommitHistoryPage> history;
    if (!current.objectId.empty()) {
      // A requested ref that is gone, symbolic or outside the listed namespaces shows the default range.
      std::optional<std::string> historyRef;
      if (ref && findRef(refs, *ref) != nullptr) historyRef = ref;
      history = detail::readHistoryPage(root, historyRef, 0, std::nullopt);
    }

    auto operation = detail::currentOperation(root);

    const bool autoPullDisabled = detail::line(root, {"config", "--local", "--bool", "--get", "vell.autoPullDisabled"},
                                               accept::keyUnset) == "true";

    // No stash yet: refs/stash is missing and git exits 128.
    const std::string stashText =
        detail::line(root, {"rev-list", "--walk-reflogs", "--count", "refs/stash"}, accept::noSuchRef);
    const std::int64_t stashCount = GitParser::integer(trimWhitespace(stashText)).value_or(0);

    bool automaticFetchOnly = false;
    std::optional<UpstreamDifference> difference;
    if (current.branch && !current.objectId.empty()) {
      const GitRef* local = findRef(refs, branchRef(*current.branch));
      if (local != nullptr && local->upstreamRef && local->upstreamRef->starts_with(kRemoteRefPrefix)) {
        automaticFetchOnly = detail::needsFetchOnly(root, *current.branch);
        if (const GitRef* upstream = findRef(refs, *local->upstreamRef)) {
          difference = detail::upstreamDifference(root, current.objectId, upstream->oid, upstream->name);
        }
      }
    }

    // HEAD or a ref that moved while the snapshot was read (a commit of the user's own, say) would
    // leave parts read before and after it: refuse instead of returning a torn snapshot.
    const detail::Head after = detail::head(root);
    if (after.objectId != current.objectId || after.branch != current.branch ||
        detail::command(root, listRefs).output != refListing.output) {
      throw VellError(detail::messages::kHistoryChanged);
    }

    return RepositorySnapshot{.root = root.given(),
                              .commonDirectory = std::move(commonDirectory),
                              .head = current.objectId,
                              .branch = current.branch,
                              .worktrees = std::move(worktrees),
                              .refs = std::move(refs),
                              .changes = std::move(changes),
                              .indexTree = std::move(tree),
                              .history = std::move(history),
                              .operation = operation,
                              .upstreamDifference = std::move(difference),
                              .automaticFetchOnly = automaticFetchOnly,
                              .repositoryAutoPullDisabled = autoPullDisabled,
                              .stashCount = stashCount};
  });
}

}  // namespace vell
