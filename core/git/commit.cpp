// The staged snapshot and the commit made from it. Git commands:
//   symbolic-ref --quiet HEAD, rev-parse --verify HEAD      HEAD and branch (read-only)
//   write-tree       records the index as a tree object and prints its id; no ref and no index change
//                    (an object the commit writes anyway); refuses while entries are unmerged
//   diff --cached --no-color --no-ext-diff --no-textconv   the staged patch; no external diff
//                    program or text conversion runs
//   diff --cached --name-status -z                          the staged file list
//   commit --cleanup=verbatim --file -                      the commit
// The message goes to git on standard input, never on the command line, and verbatim: git's default
// clean-up would strip the spaces the user typed, and a configured "strip" would drop body lines that
// begin with "#". The commit happens only while root, HEAD, branch and the index's tree are still the
// snapshot's, all checked under the gate right before it; no pathspec is passed, so git commits the
// whole index, which is the tree just compared.
#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/index_snapshot.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

constexpr double kCommitTimeout = 120.0;

// The subject must be one line with something in it; no NUL anywhere, which git would cut at.
void requireValidMessage(const CommitMessage& message) {
  const std::string text = message.text();
  if (trimWhitespace(message.subject).empty() || message.subject.find('\n') != std::string::npos ||
      text.find('\0') != std::string::npos) {
    throw VellError(detail::messages::kCommitSubjectInvalid);
  }
}

std::string indexTree(const detail::CheckedRoot& root) { return detail::line(root, {"write-tree"}, accept::success); }

bool sameHead(const detail::Head& current, const IndexSnapshot& snapshot) {
  return current.objectId == snapshot.head && current.branch == snapshot.branch;
}

}  // namespace

IndexSnapshot detail::readIndexSnapshot(const CheckedRoot& root) {
  detail::Head current = detail::head(root);
  std::string tree = indexTree(root);
  const CommandResult patch = detail::command(
      root, GitCommand{.arguments = {"diff", "--cached", "--no-color", "--no-ext-diff", "--no-textconv"}});
  const CommandResult files =
      detail::command(root, GitCommand{.arguments = {"diff", "--cached", "--name-status", "-z"}});
  if (files.output.empty()) throw VellError(detail::messages::kNothingStaged);
  return IndexSnapshot{.root = root.given(),
                       .head = std::move(current.objectId),
                       .tree = std::move(tree),
                       .branch = std::move(current.branch),
                       .diff = decodeUtf8Lenient(patch.output),
                       .files = decodeUtf8Lenient(files.output)};
}

IndexSnapshot GitService::indexSnapshot(const std::string& root, std::stop_token token) {
  return gated(root, std::nullopt, token,
               [&](const detail::CheckedRoot& checked) { return detail::readIndexSnapshot(checked); });
}

bool GitService::isCurrent(const IndexSnapshot& snapshot, std::stop_token token) {
  // No root check: the question is only whether HEAD, branch and the index's tree are still the
  // snapshot's. A root that is gone fails the HEAD read; it never answers false.
  return gate_.perform(token, [&] {
    const detail::CheckedRoot root = detail::uncheckedRoot(commandLine_, snapshot.root, token);
    if (!sameHead(detail::head(root), snapshot)) return false;
    return indexTree(root) == snapshot.tree;
  });
}

void GitService::commit(const IndexSnapshot& snapshot, const CommitMessage& message, std::stop_token token) {
  requireValidMessage(message);
  gated(snapshot.root, snapshot.head, token, [&](const detail::CheckedRoot& root) {
    if (!sameHead(detail::head(root), snapshot) || indexTree(root) != snapshot.tree) {
      throw VellError(detail::messages::kStagedChanged);
    }
    detail::command(root, GitCommand{.arguments = {"commit", "--cleanup=verbatim", "--file", "-"},
                                     .input = message.text() + "\n",
                                     .timeout = kCommitTimeout});
  });
}

}  // namespace vell
