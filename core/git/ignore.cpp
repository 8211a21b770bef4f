// Ignore rules: the .gitignore line for a path (pure) and its append to the worktree's root
// .gitignore. Git command, read-only:
//   check-ignore --no-index --quiet -- <path>   whether the rules now ignore the path (0) or not (1);
//                                                --no-index judges by the rules alone, also for a
//                                                tracked file; it runs with --no-literal-pathspecs,
//                                                as the rules are patterns
// The file is the only thing written, and only by one append: it is opened without following a final
// link and without waiting on a FIFO, must be a regular file, and is edited under an exclusive flock
// that other editors honour; the wait for that lock ends on a stop. Nothing is ever removed from it or
// rolled back.
#include <fcntl.h>

#include <system_error>

#include "core/git/file_locking.hpp"
#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/files.hpp"

namespace vell {

namespace {

constexpr std::uint32_t kNewFileMode = 0644;
// `check-ignore --quiet`: status 1 is "not ignored".
constexpr AcceptedStatuses kIgnoredOrNot{0, 1};

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\*?[]#! ").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The extension of a name: after its last ".", when that "." is neither its first nor its last
// character (".env" and "a." have none).
std::optional<std::string_view> extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot + 1);
}

// Whether git's rules ignore `path`. A leading ":" would be read as pathspec magic once literal
// pathspecs are off, so such a path is spelled "./:...", which names the same file.
bool isIgnored(const detail::CheckedRoot& root, const std::string& path) {
  const std::string spelled = path.starts_with(':') ? "./" + path : path;
  const CommandResult result =
      detail::command(root, GitCommand{.arguments = {"check-ignore", "--no-index", "--quiet", "--", spelled},
                                       .accepted = kIgnoredOrNot,
                                       .literalPaths = LiteralPaths::off});
  return result.status == 0;
}

bool holdsLine(std::string_view text, std::string_view rule) {
  std::size_t from = 0;
  while (true) {
    const auto lineBreak = findLineBreak(text, from);
    const std::size_t end = lineBreak ? lineBreak->offset : text.size();
    if (text.substr(from, end - from) == rule) return true;
    if (!lineBreak) return false;
    from = lineBreak->offset + lineBreak->length;
  }
}

// The root's .gitignore, opened for appending and checked to be a regular file.
UniqueFd openGitignore(const std::string& root) {
  UniqueFd fd;
  try {
    fd = openAppendingAt(AT_FDCWD, (root.ends_with('/') ? root : root + "/") + ".gitignore", kNewFileMode);
  } catch (const std::system_error& error) {
    throw VellError(std::string(detail::messages::kGitignoreUnsafePrefix) + errorDescription(error.code().value()));
  }
  try {
    if (attributesOf(fd.get()).kind != FileKind::regular) throw VellError(detail::messages::kGitignoreNotRegular);
  } catch (const std::system_error&) {
    throw VellError(detail::messages::kGitignoreNotRegular);
  }
  return fd;
}

// Holds the exclusive lock of an open descriptor; released before the descriptor closes.
class ExclusiveLock {
 public:
  ExclusiveLock(int fd, const std::stop_token& token) : fd_(fd) {
    try {
      detail::lockExclusively(fd, token);
    } catch (const std::system_error&) {
      throw VellError(detail::messages::kGitignoreBusy);
    }
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  ~ExclusiveLock() { unlockFile(fd_); }

 private:
  int fd_;
};

}  // namespace

std::string GitService::ignorePattern(const std::string& path, IgnoreRule kind) {
  for (const char forbidden : {'\n', '\r', '\0'}) {
    if (path.find(forbidden) != std::string::npos) throw VellError(detail::messages::kIgnoreLineBreakInName);
  }
  const std::string_view trimmed = withoutTrailingSlashes(path);
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  switch (kind) {
    case IgnoreRule::file:
      return "/" + escaped(path);
    case IgnoreRule::sameName:
      return escaped(name);
    case IgnoreRule::fileExtension: {
      const auto extension = extensionOf(name);
      if (!extension) throw VellError(detail::messages::kIgnoreNoExtension);
      return "*." + escaped(*extension);
    }
    case IgnoreRule::directory: {
      const std::string_view parent =
          slash == std::string_view::npos ? std::string_view{} : withoutTrailingSlashes(trimmed.substr(0, slash));
      if (parent.empty() || parent == ".") throw VellError(detail::messages::kIgnoreFileAtRoot);
      return "/" + escaped(parent) + "/";
    }
  }
  throw VellError(detail::messages::kIgnoreNoExtension);  // not reached: every kind returns above
}

std::string GitService::ignore(const std::string& root, const std::string& path, IgnoreRule kind,
                               std::stop_token token) {
  detail::validatePath(path);
  std::string rule = ignorePattern(path, kind);
  return gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    // 1. Open and lock the file; the lock is released before the descriptor closes, on every way out.
    const UniqueFd file = openGitignore(checked.given());
    const ExclusiveLock lock(file.get(), checked.token());

    // 2. A line that is the rule already and makes git ignore the path: nothing to write.
    const Bytes content = readAll(file.get(), "read '.gitignore'");
    const std::string text = decodeUtf8Lenient(content);
    if (holdsLine(text, rule) && isIgnored(checked, path)) return rule;

    // 3. One write at the end: a line break first when the last line has none.
    const std::string ending = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string appended;
    if (!content.empty() && content.back() != '\n') appended += ending;
    appended += rule + ending;
    writeAll(file.get(), appended, "write '.gitignore'");

    // 4. The appended line stays whatever git says now.
    if (!isIgnored(checked, path)) throw VellError(detail::messages::kIgnoreRuleReincluded);
    return rule;
  });
}

}  // namespace vell
