// The request directories of the open-request exchange. The base directory is checked by its own
// attributes (a link in its place is refused, not followed) and then again through the descriptor that
// every later step uses, so a swap between check and use cannot redirect a request; nothing here ever
// repairs a directory that fails the check.
#include "core/workspace/open_files.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "core/model/error.hpp"
#include "core/platform/crypto.hpp"
#include "core/platform/directory_tree.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "core/workspace/messages.hpp"

namespace vell {

namespace {

[[noreturn]] void throwMissing(const std::string& context) {
  throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), context);
}

bool isPrivate(const FileAttributes& attributes) {
  return attributes.kind == FileKind::directory && attributes.owner == effectiveUserId() &&
         (attributes.permissions & 077U) == 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t index = 0; index < prefix.size(); ++index) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[index]) != prefix[index]) return false;
  }
  return true;
}

// The absolute path named by the app's start argument: the path itself, or the path of a file URL
// ("file:///path" or "file://localhost/path", percent-encoded bytes decoded). No value for anything else.
std::optional<std::string> referencedPath(std::string_view reference) {
  if (!reference.empty() && reference.front() == '/') return std::string(reference);
  constexpr std::string_view scheme = "file://";
  if (!startsWithIgnoringCase(reference, scheme)) return std::nullopt;
  std::string_view rest = reference.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !(host.size() == 9 && startsWithIgnoringCase(host, "localhost"))) return std::nullopt;
  rest.remove_prefix(slash);
  // A query or a fragment has no place in the name of a file the app was asked to open.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (std::size_t index = 0; index < rest.size(); ++index) {
    if (rest[index] != '%') {
      path += rest[index];
      continue;
    }
    if (index + 2 >= rest.size()) return std::nullopt;
    const int high = hexValue(rest[index + 1]);
    const int low = hexValue(rest[index + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    index += 2;
  }
  return path;
}

std::vector<std::string_view> pathComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string WorkspaceOpenFiles::baseDirectory() {
  return standardizePath(homeDirectory() + "/.cache/" + std::string(WorkspaceOpenRequest::bundleIdentifier) +
                         "/OpenRequests");
}

std::string WorkspaceOpenFiles::requestPath() const { return directory_ + "/" + std::string(requestFileName); }

std::string WorkspaceOpenFiles::replyPath() const { return directory_ + "/" + std::string(replyFileName); }

void WorkspaceOpenFiles::validatePrivateDirectory(const std::string& path) {
  const FileAttributes attributes = attributesNoFollow(path);
  if (attributes.kind == FileKind::missing) throwMissing("lstat '" + path + "'");
  if (!isPrivate(attributes)) throw VellError(std::string(messages::kOpenRequestDirectoryUnavailable));
}

WorkspaceOpenFiles WorkspaceOpenFiles::create(const WorkspaceOpenRequest& request) {
  return create(request, baseDirectory());
}

WorkspaceOpenFiles WorkspaceOpenFiles::create(const WorkspaceOpenRequest& request, const std::string& base) {
  request.validate();
  // Encoded before anything is made, so that a request that cannot be written leaves nothing behind.
  const std::string json = encodeJson(request);

  createDirectories(base, 0700);
  validatePrivateDirectory(base);
  PrivateDirectory baseDirectory{.path = base, .fd = openDirectoryNoFollow(base)};
  if (!isPrivate(attributesOf(baseDirectory.fd.get()))) {
    throw VellError(std::string(messages::kOpenRequestDirectoryUnavailable));
  }

  const std::string name = randomUuid();
  PrivateDirectory requestDirectory = createPrivateDirectoryAt(baseDirectory, name);
  try {
    const UniqueFd file = createFileAt(requestDirectory.fd.get(), std::string(requestFileName), 0600);
    writeAll(file.get(), json, requestDirectory.path + "/" + std::string(requestFileName));
  } catch (...) {
    requestDirectory.fd.reset();
    removeTreeAt(baseDirectory.fd.get(), name);
    throw;
  }
  return WorkspaceOpenFiles(requestDirectory.path);
}

WorkspaceOpenReply WorkspaceOpenFiles::waitForReply(std::chrono::milliseconds timeout, std::stop_token token) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The directory is opened once: every check reads through this descriptor, so a directory swapped in
  // at the same path later is never read.
  const UniqueFd directory = openDirectoryNoFollow(directory_);
  std::mutex mutex;
  std::condition_variable_any sleeper;
  for (;;) {
    const BoundedRead read =
        readFileNoFollow(directory.get(), std::string(replyFileName), static_cast<std::size_t>(replySizeLimit));
    switch (read.status) {
      case ReadStatus::ok:
        return decodeWorkspaceOpenReply(read.data);
      case ReadStatus::symlink:
      case ReadStatus::directory:
      case ReadStatus::other:
      case ReadStatus::tooLarge:
        throw VellError(std::string(messages::kOpenReplyFileInvalid));
      case ReadStatus::missing:
      case ReadStatus::notDirectory:
        break;
    }
    std::unique_lock lock(mutex);
    sleeper.wait_for(lock, token, pollInterval, [] { return false; });
    if (token.stop_requested()) throw CancellationError{};
    if (std::chrono::steady_clock::now() >= deadline) throw VellError(std::string(messages::kOpenReplyTimeout));
  }
}

void WorkspaceOpenFiles::cleanUp() const noexcept {
  // An app that answers just as the tool gives up can add its reply (a temporary name, then reply.json)
  // while the tree is being emptied; the final rmdir then fails as not empty. Going again removes what
  // it added; once the directory is gone, a late reply has nowhere to go.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    removeTree(directory_);
    try {
      if (attributesNoFollow(directory_).kind == FileKind::missing) return;
    } catch (const std::system_error&) {
      return;  // nothing more can be learnt or done about it
    }
  }
}

WorkspaceOpenFiles WorkspaceOpenFiles::receive(std::string_view reference) {
  return receive(reference, baseDirectory());
}

WorkspaceOpenFiles WorkspaceOpenFiles::receive(std::string_view reference, const std::string& base) {
  const auto invalid = [] { return VellError(std::string(messages::kOpenRequestInvalid)); };
  const std::optional<std::string> path = referencedPath(reference);
  if (!path || path->find('\0') != std::string::npos || path->back() == '/') throw invalid();
  const std::vector<std::string_view> parts = pathComponents(*path);
  if (parts.size() < 2 || parts.back() != requestFileName || !isUuidText(parts[parts.size() - 2])) throw invalid();
  std::string grandparent;
  for (std::size_t index = 0; index + 2 < parts.size(); ++index) {
    grandparent += '/';
    grandparent += parts[index];
  }
  const std::string standardBase = standardizePath(base);
  if (standardizePath(grandparent.empty() ? "/" : grandparent) != standardBase) throw invalid();

  validatePrivateDirectory(standardBase);
  std::string directory = standardBase + "/" + std::string(parts[parts.size() - 2]);
  validatePrivateDirectory(directory);
  return WorkspaceOpenFiles(std::move(directory));
}

WorkspaceOpenRequest WorkspaceOpenFiles::takeRequest() const {
  const std::string path = requestPath();
  // A cheap look at the item itself first, so that an oversized or foreign file is refused unread.
  const FileAttributes attributes = attributesNoFollow(path);
  if (attributes.kind == FileKind::missing) throwMissing("open '" + path + "'");
  const auto acceptable = [](const FileAttributes& item) {
    return item.kind == FileKind::regular && item.owner == effectiveUserId() && item.size >= 0 &&
           item.size <= requestSizeLimit;
  };
  if (!acceptable(attributes)) throw VellError(std::string(messages::kOpenRequestFileInvalid));

  const UniqueFd directory = openDirectoryNoFollow(directory_);
  const BoundedRead read =
      readFileNoFollow(directory.get(), std::string(requestFileName), static_cast<std::size_t>(requestSizeLimit));
  if (read.status == ReadStatus::missing || read.status == ReadStatus::notDirectory) {
    throwMissing("open '" + path + "'");
  }
  if (read.status != ReadStatus::ok || !acceptable(read.attributes)) {
    throw VellError(std::string(messages::kOpenRequestFileInvalid));
  }
  // Removed before it is decoded or acted on: from here on nobody can take this request again.
  removeFileAt(directory.get(), std::string(requestFileName));
  WorkspaceOpenRequest request = decodeWorkspaceOpenRequest(read.data);
  request.validate();
  return request;
}

void WorkspaceOpenFiles::reply(const WorkspaceOpenReply& reply) const {
  const std::string json = encodeJson(reply);
  const UniqueFd directory = openDirectoryNoFollow(directory_);
  writeFileAtomicallyAt(directory.get(), std::string(replyFileName), json, 0600);
}

}  // namespace vell
