// The diff of one changed file of the worktree, for the client's file view. Not gated and without the
// root check: it only reads, beside any other operation. Git command, read-only:
//   diff --no-color --no-ext-diff --no-textconv [--cached] -- <path> [<original path>]
// no external diff program or text conversion runs, whatever the repository configures. An untracked
// file is not asked of git: its own bytes are shown under a header, read without following a final
// link, never through a parent directory that leads out of the root, without waiting on a FIFO or
// device that took its place since the status listing, and never more than one byte over the 2 MiB
// that can be shown.
#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

constexpr std::size_t kShownFileLimit = std::size_t{2} * 1024 * 1024;  // bytes; a file of exactly this size is shown

[[noreturn]] void fail(int error, const std::string& context) {
  throw std::system_error(error, std::generic_category(), context);
}

std::string untrackedText(const std::string& root, const FileChange& file) {
  // The listing that named the file may be older than a link that now stands for one of its parent
  // directories: through it, the bytes of a file outside the worktree would be shown.
  if (!detail::tryContainedLocation(root, file.path)) throw VellError(detail::messages::parentOutside(file.path));
  const std::string location = root + "/" + file.path;
  const FileAttributes attributes = attributesNoFollow(location);
  if (attributes.kind == FileKind::missing) fail(ENOENT, "lstat '" + location + "'");
  if (attributes.kind == FileKind::symlink) {
    return std::string(detail::messages::kSymlinkPrefix) + decodeUtf8Lenient(linkTarget(location));
  }
  BoundedRead read = readFileNoFollow(AT_FDCWD, location, kShownFileLimit);
  switch (read.status) {
    case ReadStatus::ok:
      break;
    case ReadStatus::tooLarge:
      return std::string(detail::messages::kFileTooLarge);
    case ReadStatus::missing:
      fail(ENOENT, "open '" + location + "'");
    case ReadStatus::notDirectory:
      fail(ENOTDIR, "open '" + location + "'");
    case ReadStatus::symlink:
      fail(ELOOP, "open '" + location + "'");
    case ReadStatus::directory:
      fail(EISDIR, "read '" + location + "'");
    case ReadStatus::other:
      fail(EINVAL, "'" + location + "' is not a regular file");
  }
  if (read.data.find('\0') != Bytes::npos || !isValidUtf8(read.data)) {
    return std::string(detail::messages::kBinaryFile);
  }
  return std::string(detail::messages::kUntrackedPrefix) + file.path + "\n" + read.data;
}

}  // namespace

std::string GitService::diff(const std::string& root, const FileChange& file, bool staged, std::stop_token token) {
  detail::validatePath(file.path);
  if (file.untracked()) return untrackedText(root, file);
  GitArguments arguments{"diff", "--no-color", "--no-ext-diff", "--no-textconv"};
  if (staged) arguments.add("--cached");
  arguments.paths(file.paths());
  const detail::CheckedRoot asGiven = detail::uncheckedRoot(commandLine_, root, std::move(token));
  return decodeUtf8Lenient(detail::command(asGiven, GitCommand{.arguments = arguments.build()}).output);
}

}  // namespace vell
