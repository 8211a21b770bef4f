// Validators of refs and paths, content fingerprints and path collisions. No git runs here: these
// guard what the service puts on a git command line or reads from the worktree itself. A fingerprint
// never follows a final symbolic link, refuses a parent directory that resolves outside the worktree,
// and opens a file so that a FIFO or a swapped-in item cannot block or mislead it.
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"
#include "core/platform/crypto.hpp"
#include "core/platform/examined_file.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/volume.hpp"

namespace vell::detail {

namespace {

constexpr std::size_t kBlockSize = std::size_t{1024} * 1024;

// Splits `path` (trailing "/" ignored) into the location of its parent below `root` and its last
// component: "a/b" gives (root + "/a", "b"), "dir/" gives (root, "dir").
std::pair<std::string, std::string> splitLocation(const std::string& root, std::string_view path) {
  std::string location = root;
  if (!location.ends_with('/')) location += '/';
  location += path;
  while (location.size() > 1 && location.ends_with('/')) location.pop_back();
  const std::size_t slash = location.rfind('/');
  std::string parent = slash == 0 ? std::string("/") : location.substr(0, slash);
  return {std::move(parent), location.substr(slash + 1)};
}

std::string hashRegularFile(const std::string& itemPath, const FileAttributes& examined, std::stop_token& token) {
  const UniqueFd fd = openExaminedFile(itemPath, examined);
  const std::string context = "read '" + itemPath + "'";
  std::string buffer(kBlockSize, '\0');
  Sha256 digest;
  for (;;) {
    const std::size_t count = readSome(fd.get(), buffer.data(), buffer.size(), context);
    if (count == 0) break;
    if (token.stop_requested()) throw CancellationError{};
    digest.update(std::string_view(buffer.data(), count));
  }
  return digest.hexDigest();
}

std::string_view withoutTrailingSlash(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// The key a path compares by: the path itself, or its lower-case form kept in `storage`.
std::string_view keyOf(std::string_view path, CaseSensitivity sensitivity, std::string& storage) {
  path = withoutTrailingSlash(path);
  if (sensitivity == CaseSensitivity::sensitive) return path;
  storage = fullLowercase(path);
  return storage;
}

// Hashed lookups of views, so that a candidate and each of its parent directories cost one probe and
// no copy: this runs over every untracked and ignored path of a worktree.
template <class Candidates>
std::optional<std::string> firstCollision(const Candidates& candidates, const std::set<std::string>& existing,
                                          CaseSensitivity sensitivity) {
  // The folded keys' bytes, which never move once made; unused when names compare byte for byte.
  std::vector<std::string> folded(existing.size());
  std::unordered_set<std::string_view> existingKeys;
  std::unordered_set<std::string_view> ancestorKeys;
  existingKeys.reserve(existing.size());
  std::size_t index = 0;
  for (const auto& path : existing) {
    const std::string_view key = keyOf(path, sensitivity, folded[index++]);
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
      ancestorKeys.insert(key.substr(0, slash));
    }
    existingKeys.insert(key);
  }
  std::string storage;
  for (const auto& candidate : candidates) {
    const std::string_view key = keyOf(candidate, sensitivity, storage);
    if (existingKeys.contains(key) || ancestorKeys.contains(key)) return candidate;
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
      if (existingKeys.contains(key.substr(0, slash))) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

void validateRef(std::string_view name) {
  if (!name.starts_with("refs/") || name.find('\0') != std::string_view::npos ||
      name.find('\n') != std::string_view::npos) {
    throw VellError(messages::kRefInvalid);
  }
}

void validatePath(std::string_view path) {
  bool valid = !path.empty() && !path.starts_with('/');
  for (std::size_t start = 0; valid && start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") valid = false;
    start = end + 1;
  }
  if (!valid || path.find('\0') != std::string_view::npos) throw VellError(messages::kPathInvalid);
}

std::optional<std::string> tryContainedLocation(std::string_view root, std::string_view path) {
  const auto [parent, name] = splitLocation(std::string(root), path);
  // Only the parent is resolved: a link among the parent directories could lead anywhere, while a
  // final link is the item itself.
  const std::string resolvedParent = resolvePath(parent);
  const std::string resolvedRoot = resolvePath(root);
  const std::string rootPrefix = resolvedRoot == "/" ? resolvedRoot : resolvedRoot + "/";
  if (resolvedParent != resolvedRoot && !resolvedParent.starts_with(rootPrefix)) return std::nullopt;
  return resolvedParent.ends_with('/') ? resolvedParent + name : resolvedParent + "/" + name;
}

bool isObjectId(std::string_view text, HexCase hexCase) noexcept {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [hexCase](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (hexCase == HexCase::any && c >= 'A' && c <= 'F');
  });
}

std::string contentFingerprint(const std::string& root, const std::string& path, std::stop_token token) {
  validatePath(path);
  // A final link is described by its own target text and never followed.
  const std::optional<std::string> location = tryContainedLocation(root, path);
  if (!location) throw VellError(messages::parentOutside(path));
  const std::string& itemPath = *location;
  const FileAttributes attributes = attributesNoFollow(itemPath);
  switch (attributes.kind) {
    case FileKind::missing:
      return "missing";
    case FileKind::symlink:
      return "symlink:" + linkTarget(itemPath);
    case FileKind::regular:
      return std::to_string(attributes.permissions) + ":" + hashRegularFile(itemPath, attributes, token);
    case FileKind::directory:
    case FileKind::other:
      break;
  }
  throw VellError(messages::notRegular(path));
}

CaseSensitivity volumeCaseSensitivity(const std::string& root) noexcept {
  return caseSensitiveNames(root).value_or(false) ? CaseSensitivity::sensitive : CaseSensitivity::insensitive;
}

std::optional<std::string> pathCollision(const std::vector<std::string>& candidates,
                                         const std::set<std::string>& existing, const std::string& root) {
  return firstCollision(candidates, existing, volumeCaseSensitivity(root));
}

std::optional<std::string> pathCollision(const std::set<std::string>& candidates, const std::set<std::string>& existing,
                                         const std::string& root) {
  return firstCollision(candidates, existing, volumeCaseSensitivity(root));
}

std::optional<std::string> pathCollision(const std::vector<std::string>& candidates,
                                         const std::set<std::string>& existing, CaseSensitivity sensitivity) {
  return firstCollision(candidates, existing, sensitivity);
}

std::optional<std::string> pathCollision(const std::set<std::string>& candidates, const std::set<std::string>& existing,
                                         CaseSensitivity sensitivity) {
  return firstCollision(candidates, existing, sensitivity);
}

}  // namespace vell::detail
