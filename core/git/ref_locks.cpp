// The ref-lock guard of the operations that move HEAD or a branch. Git command, read-only:
//   rev-parse --git-path HEAD.lock [--git-path refs/heads/<branch>.lock]   where the locks would be:
//                                  HEAD's in the worktree's own git directory, a branch's in the
//                                  common one, as git itself places them
// The locks are only tested for existence; nothing here writes, waits for or removes one.
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/platform/paths.hpp"

namespace vell::detail {

void requireNoRefLocks(const CheckedRoot& root, const std::optional<std::string>& branch) {
  std::vector<std::string> names{"HEAD.lock"};
  if (branch) names.push_back("refs/heads/" + *branch + ".lock");
  std::vector<std::string> arguments{"rev-parse"};
  for (const std::string& name : names) arguments.insert(arguments.end(), {"--git-path", name});
  // One path per line, relative to the directory git ran in (the root) unless absolute; kept as bytes.
  const Bytes listing = rawLine(root, arguments, accept::success);
  std::size_t start = 0;
  for (const std::string& name : names) {
    const std::size_t end = std::min(listing.find('\n', start), listing.size());
    const std::string path = listing.substr(start, end - start);
    start = end + 1;
    const std::string located = path.starts_with('/') ? path : root.topLevel() + "/" + path;
    if (pathExists(located)) throw VellError(messages::refLocked(name));
  }
}

}  // namespace vell::detail
