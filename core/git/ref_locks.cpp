// The lock guards of the operations that move HEAD or a branch or that make git edit the
// configuration. Git command, read-only:
//   rev-parse --git-path <lock> ...   where the locks would be: HEAD's in the worktree's own git
//                                     directory, a branch's and config.lock in the common one, as
//                                     git itself places them
// The locks are only tested for existence; nothing here writes, waits for or removes one.
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/platform/paths.hpp"

namespace vell::detail {

namespace {

// The first of `names` (paths below the git directory) that exists.
std::optional<std::string> firstPresent(const CheckedRoot& root, const std::vector<std::string>& names) {
  // git's own format, not --path-format=absolute: that one resolves a final link, and a lock that is
  // a link would be looked for where the link leads.
  std::vector<std::string> arguments{"rev-parse"};
  for (const std::string& name : names) arguments.insert(arguments.end(), {"--git-path", name});
  // One path per line, relative to the directory git ran in unless absolute; kept as bytes.
  const Bytes listing = rawLine(root, arguments, accept::success);
  std::size_t start = 0;
  for (const std::string& name : names) {
    const std::size_t end = std::min(listing.find('\n', start), listing.size());
    const std::string path = listing.substr(start, end - start);
    start = end + 1;
    const std::string located = path.starts_with('/') ? path : root.given() + "/" + path;
    // A link counts whatever it leads to: git's exclusive creation of the lock fails on it too.
    if (attributesNoFollow(located).kind != FileKind::missing) return name;
  }
  return std::nullopt;
}

}  // namespace

void requireNoRefLocks(const CheckedRoot& root, const std::optional<std::string>& branch) {
  std::vector<std::string> names{"HEAD.lock"};
  if (branch) names.push_back("refs/heads/" + *branch + ".lock");
  if (const auto held = firstPresent(root, names)) throw VellError(messages::refLocked(*held));
}

void requireNoConfigLock(const CheckedRoot& root) {
  if (firstPresent(root, {"config.lock"})) throw VellError(messages::kConfigLocked);
}

}  // namespace vell::detail
