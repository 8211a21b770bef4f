// Both sides of one changed file for an external comparison tool, and the readers of each version.
// Git commands, all read-only:
//   symbolic-ref --quiet HEAD, rev-parse --verify HEAD   HEAD, for a staged change (still the caller's?)
//   ls-files --stage -z -- <path>                        the index entry of a path
//   ls-tree -z <tree> -- <path>                          the entry of a path in a tree
//   cat-file blob <oid>                                  one object, at most 2 MiB
// The worktree side is read without git: no final link followed, no FIFO or device waited on, never
// more than one byte past 2 MiB. Pathspecs also match below a directory, so only the entries that
// name the path itself count; nothing else is read, and nothing changes.
#include <fcntl.h>

#include <system_error>

#include "core/git/blob_readers.hpp"
#include "core/git/gated.hpp"
#include "core/git/git_arguments.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace detail {

namespace {

constexpr std::string_view kSubmoduleMode = "160000";

// `path` as git prints it: without empty and "." components.
std::string gitSpelling(std::string_view path) {
  std::string spelled;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::string_view piece = path.substr(from, slash - from);
    if (!piece.empty() && piece != ".") {
      if (!spelled.empty()) spelled += '/';
      spelled += piece;
    }
    from = slash + 1;
  }
  return spelled;
}

// The fields before the TAB of each NUL-ended entry whose path is `path`.
std::vector<std::vector<std::string>> entriesOf(const Bytes& output, const std::string& path) {
  std::vector<std::vector<std::string>> entries;
  std::size_t from = 0;
  while (from < output.size()) {
    const std::size_t end = std::min(output.find('\0', from), output.size());
    const std::string_view entry = std::string_view(output).substr(from, end - from);
    from = end + 1;
    if (entry.empty()) continue;
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos || entry.substr(tab + 1) != path) continue;
    std::vector<std::string> fields;
    const std::string head = decodeUtf8Lenient(entry.substr(0, tab));
    std::size_t at = 0;
    while (at < head.size()) {
      const std::size_t space = std::min(head.find(' ', at), head.size());
      if (space > at) fields.push_back(head.substr(at, space - at));
      at = space + 1;
    }
    entries.push_back(std::move(fields));
  }
  return entries;
}

}  // namespace

Bytes blob(const CheckedRoot& root, const std::string& oid) {
  return command(root, GitCommand{.arguments = {"cat-file", "blob", oid}, .limit = kBlobLimit}).output;
}

Bytes indexBlob(const CheckedRoot& root, const std::string& path) {
  const std::string spelled = gitSpelling(path);
  const Bytes listing =
      command(root, GitCommand{.arguments = GitArguments{"ls-files", "--stage", "-z"}.paths({path}).build()}).output;
  const auto entries = entriesOf(listing, spelled);
  if (entries.empty()) return {};
  // mode, object id, stage
  const auto& fields = entries.front();
  if (entries.size() != 1 || fields.size() != 3 || fields[2] != "0" || fields[0] == kSubmoduleMode) {
    throw VellError(messages::kIndexNoSingleVersion);
  }
  return blob(root, fields[1]);
}

Bytes treeBlob(const CheckedRoot& root, const std::string& tree, const std::string& path) {
  if (tree.empty()) return {};
  if (!isObjectId(tree)) throw VellError(messages::kCommitIdInvalid);
  const Bytes listing =
      command(root, GitCommand{.arguments = GitArguments{"ls-tree", "-z"}.add(tree).paths({path}).build()}).output;
  const auto entries = entriesOf(listing, gitSpelling(path));
  if (entries.empty()) return {};
  // mode, type, object id
  const auto& fields = entries.front();
  if (entries.size() != 1 || fields.size() != 3 || fields[1] != "blob") throw VellError(messages::kNotPlainTextFile);
  return blob(root, fields[2]);
}

Bytes workingBlob(const CheckedRoot& root, const std::string& path) {
  const std::optional<std::string> location = tryContainedLocation(root.topLevel(), path);
  if (!location) throw VellError(messages::kWorkingFileOutside);
  BoundedRead read;
  try {
    read = readFileNoFollow(AT_FDCWD, *location, static_cast<std::size_t>(kBlobLimit));
  } catch (const std::system_error& error) {
    // Only the open is refused with the user's text; a failing read of an opened file passes through.
    if (!std::string_view(error.what()).starts_with("open '")) throw;
    throw VellError(std::string(messages::kWorkingFileUnreadablePrefix) + errorDescription(error.code().value()));
  }
  switch (read.status) {
    case ReadStatus::ok:
      return std::move(read.data);
    case ReadStatus::missing:
      return {};
    case ReadStatus::symlink:
      return linkTarget(*location);
    case ReadStatus::notDirectory:
      throw VellError(std::string(messages::kWorkingFileUnreadablePrefix) + errorDescription(ENOTDIR));
    case ReadStatus::tooLarge:
      throw VellError(messages::kWorkingFileTooLarge);
    case ReadStatus::directory:
    case ReadStatus::other:
      break;
  }
  throw VellError(messages::kNotPlainTextFile);
}

}  // namespace detail

namespace {

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

bool isText(const Bytes& side) { return side.find('\0') == Bytes::npos && isValidUtf8(side); }

}  // namespace

FileComparison GitService::fileComparison(const std::string& root, const FileChange& file,
                                          const FileComparisonSource& source, std::stop_token token) {
  detail::validatePath(file.path);
  if (file.originalPath) detail::validatePath(*file.originalPath);
  if (file.conflicted()) throw VellError(detail::messages::kComparisonConflicted);
  const std::string& oldPath = file.originalPath ? *file.originalPath : file.path;
  return gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    FileComparison sides = std::visit(
        Overloaded{
            [&](const IndexComparison& index) {
              if (detail::head(checked).objectId != index.head) throw VellError(detail::messages::kComparisonHeadMoved);
              Bytes left = detail::treeBlob(checked, index.head, oldPath);
              return FileComparison{.left = std::move(left), .right = detail::indexBlob(checked, file.path)};
            },
            [&](const CommitComparison& commit) {
              Bytes left = detail::treeBlob(checked, commit.parent.value_or(""), oldPath);
              return FileComparison{.left = std::move(left), .right = detail::treeBlob(checked, commit.oid, file.path)};
            },
            [&](const WorkingComparison&) {
              const bool moved = file.working == U'R' || file.working == U'C';
              Bytes left = detail::indexBlob(checked, moved ? oldPath : file.path);
              return FileComparison{.left = std::move(left), .right = detail::workingBlob(checked, file.path)};
            },
        },
        source);
    if (!isText(sides.left) || !isText(sides.right)) throw VellError(detail::messages::kComparisonNotText);
    return sides;
  });
}

}  // namespace vell
