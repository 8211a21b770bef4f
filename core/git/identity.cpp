// The commit identity: reading the repository's own user.name and user.email, resolving the author and
// committer identities git would use, and saving a new identity into the common configuration file.
// Git commands:
//   config --local --get user.name|user.email        the stored values (read-only); status 1: not set
//   var GIT_AUTHOR_IDENT|GIT_COMMITTER_IDENT          git's effective identity (read-only); status 1 or
//                                                     128: git cannot tell
//   rev-parse --path-format=absolute --git-common-dir  where the shared configuration lies (read-only)
//   config --file <config.lock> --get ...             the stored values, read from the copy
//   config --file <config.lock> --replace-all -- <key> <value>, --unset-all <key>
//                                                     the edits, made to the copy only
// The save follows git's own lock convention for the configuration file: it creates config.lock
// exclusively (a lock held by anyone else refuses the save; it is never removed), copies the file into
// it, lets git edit the copy, checks that the file itself did not change meanwhile, and renames the copy
// over it. Until that rename every way out leaves the file exactly as it was and removes the lock that
// this call made. Hazards: the file is reached through a descriptor of the common directory and never
// through a link (a link there is refused); git edits the copy by replacing it with its own
// config.lock.lock, so the copy's mode is set on a fresh open of the path, not on the descriptor that
// wrote it. The file is read whole, up to the command core's output limit (16 MiB).
#include <cerrno>
#include <system_error>

#include "core/git/gated.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/text.hpp"
#include "core/platform/directory_tree.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

constexpr const char* kConfigName = "config";
constexpr const char* kLockName = "config.lock";
constexpr std::uint32_t kLockMode = 0600;

// A key not set gives "": status 1 of `config --get` prints nothing.
GitCommitIdentity readCommitIdentity(const detail::CheckedRoot& root, const std::vector<std::string>& scope) {
  const auto value = [&](const char* key) {
    std::vector<std::string> arguments = {"config"};
    arguments.insert(arguments.end(), scope.begin(), scope.end());
    arguments.insert(arguments.end(), {"--get", key});
    return detail::line(root, arguments, accept::keyUnset);
  };
  std::string name = value("user.name");
  std::string email = value("user.email");
  return GitCommitIdentity{.name = std::move(name), .email = std::move(email)};
}

std::optional<GitCommitIdentity> resolveCommitIdentity(const detail::CheckedRoot& root, const char* variable) {
  const CommandResult result =
      detail::command(root, GitCommand{.arguments = {"var", variable}, .accepted = {0, 1, 128}});
  if (result.status != 0) return std::nullopt;
  return GitParser::identity(result.output);
}

void requireOneLine(const std::string& value) {
  if (value.find('\0') != std::string::npos || findLineBreak(value)) {
    throw VellError(detail::messages::kIdentityNotOneLine);
  }
}

// The configuration file's bytes, read without following a link.
Bytes readConfig(int directory, const std::string& path) {
  BoundedRead read = readFileNoFollow(directory, kConfigName, static_cast<std::size_t>(kOutputLimit));
  switch (read.status) {
    case ReadStatus::ok:
      return std::move(read.data);
    case ReadStatus::missing:
    case ReadStatus::notDirectory:
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "open '" + path + "'");
    case ReadStatus::tooLarge:
      throw std::system_error(std::make_error_code(std::errc::file_too_large), "read '" + path + "'");
    case ReadStatus::symlink:
    case ReadStatus::directory:
    case ReadStatus::other:
      break;
  }
  throw VellError(detail::messages::kConfigNotRegular);
}

// config.lock, made by this call: created exclusively, removed on every way out unless it replaced the
// configuration file.
class ConfigLock {
 public:
  ConfigLock(int directory, std::string path) : directory_(directory), path_(std::move(path)) {
    try {
      fd_ = createFileAt(directory_, kLockName, kLockMode);
    } catch (const std::system_error&) {
      throw VellError(detail::messages::kConfigLockFailed);
    }
  }
  ~ConfigLock() {
    fd_.reset();
    if (replaced_) return;
    try {
      removeFileAt(directory_, kLockName);
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): it is gone either way
    }
  }
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

  void write(std::string_view bytes) {
    writeAll(fd_.get(), bytes, path_);
    closeReporting(fd_, path_);
  }

  // Gives the copy the file's mode and renames it over the file.
  void replace(std::uint32_t mode) {
    try {
      setPermissionsAt(directory_, kLockName, mode);
      renameAt(directory_, kLockName, directory_, kConfigName);
    } catch (const std::system_error&) {
      throw VellError(detail::messages::kConfigSaveFailed);
    }
    replaced_ = true;
  }

 private:
  int directory_;
  std::string path_;
  UniqueFd fd_;
  bool replaced_ = false;
};

// One key of the copy: the one value, or no value at all for "" (status 5: it was not set).
void editKey(const detail::CheckedRoot& root, const std::string& lockPath, const char* key, const std::string& value) {
  if (value.empty()) {
    detail::command(root,
                    GitCommand{.arguments = {"config", "--file", lockPath, "--unset-all", key}, .accepted = {0, 5}});
  } else {
    detail::command(root, GitCommand{.arguments = {"config", "--file", lockPath, "--replace-all", "--", key, value}});
  }
}

}  // namespace

GitCommitIdentity GitService::commitIdentity(const std::string& root, std::stop_token token) {
  return gated(root, std::nullopt, token,
               [&](const detail::CheckedRoot& checked) { return readCommitIdentity(checked, {"--local"}); });
}

GitCommitIdentityDetails GitService::commitIdentityDetails(const std::string& root, std::stop_token token) {
  return gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    GitCommitIdentity local = readCommitIdentity(checked, {"--local"});
    std::optional<GitCommitIdentity> author = resolveCommitIdentity(checked, "GIT_AUTHOR_IDENT");
    std::optional<GitCommitIdentity> committer = resolveCommitIdentity(checked, "GIT_COMMITTER_IDENT");
    return GitCommitIdentityDetails{
        .local = std::move(local), .author = std::move(author), .committer = std::move(committer)};
  });
}

void GitService::saveCommitIdentity(const std::string& root, const GitCommitIdentity& expected,
                                    const GitCommitIdentity& identity, std::stop_token token) {
  requireOneLine(identity.name);
  requireOneLine(identity.email);
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    // 1. The common configuration file, examined through its directory without following a link.
    const Bytes common = canonicalPath(
        detail::rawLine(checked, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, accept::success));
    const UniqueFd directory = openDirectoryNoFollow(common);
    const std::string configPath = common + "/" + kConfigName;
    const FileAttributes attributes = attributesAt(directory.get(), kConfigName);
    if (attributes.kind == FileKind::missing) {
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "stat '" + configPath + "'");
    }
    if (attributes.kind != FileKind::regular) throw VellError(detail::messages::kConfigNotRegular);

    // 2. The lock, and in it a copy of the file.
    ConfigLock lock(directory.get(), configPath + ".lock");
    const Bytes initial = readConfig(directory.get(), configPath);
    lock.write(initial);

    // 3. The copy still holds what the client saw; git edits it.
    const std::vector<std::string> copy = {"--file", lock.path()};
    if (!(readCommitIdentity(checked, copy) == expected)) throw VellError(detail::messages::kIdentityChanged);
    editKey(checked, lock.path(), "user.name", identity.name);
    editKey(checked, lock.path(), "user.email", identity.email);
    if (checked.token().stop_requested()) throw CancellationError{};

    // 4. The file itself is unchanged; the copy replaces it.
    if (readConfig(directory.get(), configPath) != initial) throw VellError(detail::messages::kConfigChanged);
    lock.replace(attributes.permissions);
  });
}

}  // namespace vell
