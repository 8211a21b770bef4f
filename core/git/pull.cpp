// The pull's integration. Git commands:
//   ls-files --others --ignored --exclude-standard -z   the ignored files on disk (read-only)
//   ls-tree -r --name-only -z <target>                   the paths the target's tree holds (read-only)
//   rev-list --no-merges <target>..<head>                the local commits a rebase replays, handed to
//   diff-tree --stdin --root --no-commit-id --name-only -r -z   for the paths they touch (read-only)
// No integration writes a path where an ignored file lies, a directory over it or a file over its
// directory: ignored files are in no commit and no stash, so such a write would lose them for good.
// Object ids come from git itself (the fetch, the capture), never from a caller's text, so none is read
// as an option.
#include "core/git/pull.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"

namespace vell {

namespace detail {

namespace {

// Calls `visit` with every non-empty piece of a NUL-separated listing, in order, as views into it.
template <class Visit>
void forEachNulSeparated(std::string_view listing, Visit&& visit) {
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    const std::string_view piece = listing.substr(0, end);
    if (!piece.empty()) visit(piece);
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
}

// The paths an integration could write and every directory above them, looked up by exact bytes. The
// views point into git's listings, which the caller keeps alive.
class CandidatePaths {
 public:
  void add(std::string_view path) {
    paths_.insert(path);
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      directories_.insert(path.substr(0, slash));
    }
  }

  // The same path, a candidate below `path`, or a candidate that is a directory above it.
  [[nodiscard]] bool collidesWith(std::string_view path) const {
    if (paths_.contains(path) || directories_.contains(path)) return true;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (paths_.contains(path.substr(0, slash))) return true;
    }
    return false;
  }

 private:
  std::unordered_set<std::string_view> paths_;
  std::unordered_set<std::string_view> directories_;
};

}  // namespace

void protectIgnoredFiles(const CheckedRoot& root, const std::string& target,
                         const std::optional<std::string>& replayFrom) {
  const CommandResult ignored =
      command(root, GitCommand{.arguments = {"ls-files", "--others", "--ignored", "--exclude-standard", "-z"}});
  if (ignored.output.find_first_not_of('\0') == std::string::npos) return;

  CandidatePaths candidates;
  const CommandResult tree = command(root, GitCommand{.arguments = {"ls-tree", "-r", "--name-only", "-z", target}});
  forEachNulSeparated(tree.output, [&](std::string_view path) { candidates.add(path); });

  CommandResult replayed;
  if (replayFrom) {
    const CommandResult commits =
        command(root, GitCommand{.arguments = {"rev-list", "--no-merges", target + ".." + *replayFrom}});
    replayed = command(
        root, GitCommand{.arguments = {"diff-tree", "--stdin", "--root", "--no-commit-id", "--name-only", "-r", "-z"},
                         .input = commits.output});
    forEachNulSeparated(replayed.output, [&](std::string_view path) { candidates.add(path); });
  }

  // The outer loop runs over the ignored files, so the first of them in git's order that collides with any
  // candidate is the one named.
  std::optional<std::string> hit;
  forEachNulSeparated(ignored.output, [&](std::string_view path) {
    if (!hit && candidates.collidesWith(path)) hit = std::string(path);
  });
  if (hit) throw VellError(messages::ignoredFileAtRisk(*hit));
}

}  // namespace detail

}  // namespace vell
