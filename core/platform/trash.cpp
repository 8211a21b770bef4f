// Moving an item to the Trash:
//
//   1. Split the path into its parent directory (links resolved) and the item's name; open the parent.
//   2. Open the home trash, creating what is missing: every directory is opened O_NOFOLLOW and checked
//      through its descriptor (a directory owned by the user), so a link planted there is refused.
//   3. Claim a name: info/<name>.trashinfo is created O_CREAT|O_EXCL|O_NOFOLLOW with mode 0600 and
//      filled; a taken name moves on to name.2, name.3, ... The info file comes first, so a crash
//      between the two steps leaves an orphaned info file, never an item nobody can trace.
//   4. renameat2(RENAME_NOREPLACE) the item into files/<name>. A name taken in files/ (an orphan of
//      someone else) goes back to step 3 with the next name; any other failure removes the info file
//      made in step 3 and nothing else.
//   5. EXDEV in step 4: the item lies on another file system. Steps 3 and 4 run again in the trash of
//      its mount point, with a Path relative to that mount point. EXDEV there too (a bind mount of the
//      same file system) fails: nothing is ever copied across devices.
#include "core/platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>

#include "core/platform/directory_tree.hpp"
#include "core/platform/errno_error.hpp"
#include "core/platform/files.hpp"

namespace vell {

using detail::throwErrno;

namespace {

constexpr int kMaximumNameAttempts = 10000;

// An open trash directory with its files/ and info/ subdirectories.
struct TrashDirectory {
  std::string path;
  UniqueFd files;
  UniqueFd info;
};

int errorOf(const std::system_error& error) { return error.code().value(); }

enum class Access {
  owned,      // owned by the user
  ownerOnly,  // owned by the user and nothing granted to group or others
};

// Opens `name` inside `parentFd` as a directory, never following a link, after making it with mode 0700
// when it is missing, and checks it for `access`.
UniqueFd openTrashDirectory(int parentFd, const std::string& name, const std::string& path, std::uint32_t userId,
                            Access access) {
  const bool made = ::mkdirat(parentFd, name.c_str(), 0700) == 0;
  if (const int error = errno; !made && error != EEXIST) throwErrno(error, "mkdir '" + path + "'");
  UniqueFd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    throwErrno(error, "open '" + path + "'");
  }
  // Through the descriptor, so that whatever replaced the new directory meanwhile is left alone; the
  // umask may have narrowed the mode, never widened it.
  if (made) ::fchmod(fd.get(), 0700);
  const FileAttributes attributes = attributesOf(fd.get());
  if (attributes.owner != userId || (access == Access::ownerOnly && (attributes.permissions & 077) != 0)) {
    throwErrno(EPERM, "check trash directory '" + path + "'");
  }
  return fd;
}

TrashDirectory openTrashIn(int parentFd, const std::string& name, const std::string& path, std::uint32_t userId,
                           Access access) {
  const UniqueFd trash = openTrashDirectory(parentFd, name, path, userId, access);
  UniqueFd files = openTrashDirectory(trash.get(), "files", path + "/files", userId, Access::owned);
  UniqueFd info = openTrashDirectory(trash.get(), "info", path + "/info", userId, Access::owned);
  return TrashDirectory{.path = path, .files = std::move(files), .info = std::move(info)};
}

TrashDirectory openHomeTrash(const TrashInputs& inputs) {
  const std::string base = !inputs.dataHome.empty() && inputs.dataHome.front() == '/'
                               ? standardizePath(inputs.dataHome)
                               : standardizePath(inputs.home + "/.local/share");
  createDirectories(base, 0700);
  const UniqueFd baseFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!baseFd) {
    const int error = errno;
    throwErrno(error, "open '" + base + "'");
  }
  return openTrashIn(baseFd.get(), "Trash", (base == "/" ? "" : base) + "/Trash", inputs.userId, Access::owned);
}

// The trash of the mount point `top`: `.Trash/<uid>` inside a shared `.Trash` that is a real directory
// with the sticky bit (which keeps users from removing each other's entries), else `.Trash-<uid>`,
// which must be private.
TrashDirectory openVolumeTrash(const std::string& top, std::uint32_t userId) {
  const UniqueFd topFd = openDirectoryNoFollow(top);
  const std::string prefix = top == "/" ? "" : top;
  const std::string uid = std::to_string(userId);
  // Opened without following a link and checked through the descriptor: a link named .Trash is no
  // shared trash, whatever it points to.
  const UniqueFd sharedFd(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sharedFd && (attributesOf(sharedFd.get()).permissions & S_ISVTX) != 0) {
    try {
      return openTrashIn(sharedFd.get(), uid, prefix + "/.Trash/" + uid, userId, Access::owned);
    } catch (const std::system_error&) {
      // The specification's fallback: an unusable per-user directory there leads to .Trash-<uid>.
    }
  }
  return openTrashIn(topFd.get(), ".Trash-" + uid, prefix + "/.Trash-" + uid, userId, Access::ownerOnly);
}

// Percent-encoding as in URLs: every byte but the unreserved ASCII characters and "/" becomes %XX.
std::string percentEncoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string localDeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return {text, length};
}

struct Item {
  std::string parent;  // links resolved
  std::string name;
  UniqueFd parentFd;
  [[nodiscard]] std::string path() const { return (parent == "/" ? "" : parent) + "/" + name; }
};

Item locate(const std::string& path) {
  // A NUL byte would cut the path short at the system calls and trash another item.
  if (path.find('\0') != std::string::npos) throwErrno(EINVAL, "trash '" + path + "'");
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") throwErrno(EINVAL, "trash '" + path + "'");
  const std::string parent = resolvePath(
      slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : trimmed.substr(0, slash)));
  UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) {
    const int error = errno;
    throwErrno(error, "open '" + parent + "'");
  }
  Item item{.parent = parent, .name = std::move(name), .parentFd = std::move(parentFd)};
  if (attributesAt(item.parentFd.get(), item.name).kind == FileKind::missing) {
    throwErrno(ENOENT, "trash '" + path + "'");
  }
  return item;
}

// Steps 3 and 4 in one trash directory. Returns nothing when the item lies on another file system.
std::optional<TrashedItem> moveInto(const TrashDirectory& trash, const Item& item, const std::string& recordedPath) {
  const std::string info =
      "[Trash Info]\nPath=" + percentEncoded(recordedPath) + "\nDeletionDate=" + localDeletionDate() + "\n";
  for (int attempt = 1; attempt <= kMaximumNameAttempts; ++attempt) {
    const std::string name = attempt == 1 ? item.name : item.name + "." + std::to_string(attempt);
    const std::string infoName = name + ".trashinfo";
    UniqueFd infoFd;
    try {
      infoFd = createFileAt(trash.info.get(), infoName, 0600);
    } catch (const std::system_error& error) {
      if (errorOf(error) == EEXIST) continue;
      throw;
    }
    try {
      writeAll(infoFd.get(), info, trash.path + "/info/" + infoName);
      infoFd.reset();
      renameAt(item.parentFd.get(), item.name, trash.files.get(), name, RenameMode::noReplace);
    } catch (const std::system_error& error) {
      ::unlinkat(trash.info.get(), infoName.c_str(), 0);
      if (errorOf(error) == EEXIST) continue;
      if (errorOf(error) == EXDEV) return std::nullopt;
      throw;
    }
    return TrashedItem{.path = trash.path + "/files/" + name, .infoPath = trash.path + "/info/" + infoName};
  }
  throwErrno(EEXIST, "trash '" + item.path() + "': no free name");
}

}  // namespace

std::string dataHomeVariable() {
  const char* value = std::getenv("XDG_DATA_HOME");
  return value == nullptr ? std::string() : std::string(value);
}

std::string findMountPoint(const std::string& path) {
  // statx's mount id tells bind mounts of one file system apart, which st_dev cannot; renames fail
  // across both.
  const auto mountOf = [](const std::string& directory) -> std::optional<std::uint64_t> {
    struct statx info {};
    if (::statx(AT_FDCWD, directory.c_str(), 0, STATX_MNT_ID, &info) != 0) return std::nullopt;
    if ((info.stx_mask & STATX_MNT_ID) != 0) return info.stx_mnt_id;
    return (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  };
  const auto parentOf = [](const std::string& directory) {
    const std::size_t slash = directory.rfind('/');
    return slash == 0 ? std::string("/") : directory.substr(0, slash);
  };
  // A path that exists only in part starts from its nearest existing ancestor.
  std::string current = resolvePath(path);
  std::optional<std::uint64_t> mount = mountOf(current);
  while (!mount && current != "/") {
    current = parentOf(current);
    mount = mountOf(current);
  }
  while (current != "/") {
    std::string parent = parentOf(current);
    if (mountOf(parent) != mount) return current;
    current = std::move(parent);
  }
  return current;
}

TrashedItem Trash::moveToTrash(const std::string& path) const {
  const Item item = locate(path);
  const TrashDirectory home = openHomeTrash(inputs_);
  if (auto moved = moveInto(home, item, item.path())) return *moved;

  const std::string top = standardizePath(inputs_.mountPointOf(item.parent));
  const std::string prefix = top == "/" ? "/" : top + "/";
  const std::string itemPath = item.path();
  if (itemPath.compare(0, prefix.size(), prefix) != 0) throwErrno(EXDEV, "trash '" + itemPath + "'");
  const TrashDirectory volume = openVolumeTrash(top, inputs_.userId);
  if (auto moved = moveInto(volume, item, itemPath.substr(prefix.size()))) return *moved;
  throwErrno(EXDEV, "trash '" + item.path() + "'");
}

}  // namespace vell
