// Descriptor-based file primitives. Every path that could be swapped for a link between a check and a use
// is opened with O_NOFOLLOW and checked through the descriptor (fstat), never through the path again.
#include "core/platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/platform/crypto.hpp"
#include "core/platform/errno_error.hpp"
#include "core/platform/stat_attributes.hpp"

namespace vell {

using detail::throwErrno;

namespace {

// The C string of a path for a system call. A NUL byte inside would cut the path short and let the call
// act on another item, so it fails with EINVAL instead.
const char* systemPath(const std::string& path, std::string_view action) {
  if (path.find('\0') != std::string::npos) throwErrno(EINVAL, std::string(action) + " '" + path + "'");
  return path.c_str();
}

// Checks that a freshly made directory is ours and private; throws EPERM otherwise.
void checkPrivate(int fd, const std::string& path) {
  const FileAttributes attributes = attributesOf(fd);
  if (attributes.kind != FileKind::directory || attributes.owner != geteuid() || attributes.permissions != 0700) {
    throwErrno(EPERM, "check private directory '" + path + "'");
  }
}

std::string joinPath(const std::string& parent, const std::string& name) {
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

FileAttributes attributesOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    throwErrno(error, "fstat");
  }
  return detail::attributesFromStat(info);
}

FileAttributes attributesAt(int dirfd, const std::string& name) {
  struct stat info {};
  if (::fstatat(dirfd, systemPath(name, "fstatat"), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return FileAttributes{};
    throwErrno(error, "fstatat '" + name + "'");
  }
  return detail::attributesFromStat(info);
}

void renameAt(int fromDir, const std::string& from, int toDir, const std::string& to, RenameMode mode) {
  const unsigned flags = mode == RenameMode::noReplace ? RENAME_NOREPLACE : 0U;
  if (::renameat2(fromDir, systemPath(from, "rename"), toDir, systemPath(to, "rename"), flags) != 0) {
    const int error = errno;
    throwErrno(error, "rename '" + from + "' to '" + to + "'");
  }
}

UniqueFd openAppendingAt(int dirfd, const std::string& name, std::uint32_t mode) {
  const int fd = ::openat(dirfd, systemPath(name, "open"),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + name + "'");
  }
  return UniqueFd(fd);
}

UniqueFd openDirectoryNoFollow(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + path + "'");
  }
  return UniqueFd(fd);
}

namespace {

PrivateDirectory makePrivateAt(int parentFd, const std::string& name, const std::string& path) {
  if (::mkdirat(parentFd, name.c_str(), 0700) != 0) {
    const int error = errno;
    throwErrno(error, "mkdir '" + path + "'");
  }
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Only remove what we are sure we made: an empty directory (unlinkat refuses anything else).
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    throwErrno(error, "open '" + path + "'");
  }
  UniqueFd owned(fd);
  try {
    if (::fchmod(fd, 0700) != 0) {
      const int error = errno;
      throwErrno(error, "chmod '" + path + "'");
    }
    checkPrivate(fd, path);
  } catch (...) {
    owned.reset();
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    throw;
  }
  return PrivateDirectory{.path = path, .fd = std::move(owned)};
}

}  // namespace

namespace {

// mkdir -p: every missing directory of an absolute path, with the default mode (0777 less the umask).
void createMissingDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0) {
      const int error = errno;
      if (error != EEXIST) throwErrno(error, "mkdir '" + prefix + "'");
    }
    if (slash == std::string::npos) return;
  }
}

}  // namespace

PrivateDirectory createPrivateDirectory(const std::string& parent, std::string_view prefix) {
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0 && errno == ENOENT && !parent.empty() && parent.front() == '/') {
    createMissingDirectories(parent);
    parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (parentFd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + parent + "'");
  }
  const UniqueFd parentOwner(parentFd);
  const std::string name = std::string(prefix) + randomUuid();
  return makePrivateAt(parentFd, name, joinPath(parent, name));
}

PrivateDirectory createPrivateDirectoryAt(const PrivateDirectory& parent, const std::string& name) {
  return makePrivateAt(parent.fd.get(), name, joinPath(parent.path, name));
}

UniqueFd createFileAt(int dirfd, const std::string& name, std::uint32_t mode) {
  const int fd = ::openat(dirfd, systemPath(name, "create"), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "create '" + name + "'");
  }
  UniqueFd owned(fd);
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    const int error = errno;
    throwErrno(error, "chmod '" + name + "'");
  }
  return owned;
}

UniqueFd openFileAt(int dirfd, const std::string& name) {
  const int fd = ::openat(dirfd, systemPath(name, "open"), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + name + "'");
  }
  return UniqueFd(fd);
}

void setPermissionsAt(int dirfd, const std::string& name, std::uint32_t mode) {
  const int fd = ::openat(dirfd, systemPath(name, "open"), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + name + "'");
  }
  const UniqueFd owned(fd);
  if (attributesOf(fd).kind != FileKind::regular) throwErrno(EINVAL, "chmod '" + name + "'");
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    const int error = errno;
    throwErrno(error, "chmod '" + name + "'");
  }
}

void closeReporting(UniqueFd& fd, const std::string& context) {
  // Linux frees the descriptor even when close fails (EINTR included), so it is never closed twice.
  if (::close(fd.release()) != 0) {
    const int error = errno;
    throwErrno(error, "close '" + context + "'");
  }
}

void writeAll(int fd, std::string_view data, const std::string& context) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throwErrno(error, "write '" + context + "'");
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeFileAtomicallyAt(int dirfd, const std::string& name, std::string_view data, std::uint32_t mode) {
  const std::string temporary = "." + name + "." + randomUuid() + ".tmp";
  try {
    UniqueFd fd = createFileAt(dirfd, temporary, mode);
    writeAll(fd.get(), data, name);
    if (::fsync(fd.get()) != 0) {
      const int error = errno;
      throwErrno(error, "fsync '" + name + "'");
    }
    fd.reset();
    if (::renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) != 0) {
      const int error = errno;
      throwErrno(error, "rename '" + name + "'");
    }
  } catch (...) {
    ::unlinkat(dirfd, temporary.c_str(), 0);
    throw;
  }
}

namespace {

// Appends what the descriptor holds from its position on, stopping once more than `limit` bytes were read.
void readInto(int fd, Bytes& data, std::size_t limit, const std::string& context) {
  std::vector<char> buffer(1 << 16);
  while (data.size() <= limit) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throwErrno(error, "read '" + context + "'");
    }
    if (count == 0) return;
    data.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace

Bytes readAll(int fd, const std::string& context) {
  Bytes data;
  readInto(fd, data, data.max_size() - 1, context);
  return data;
}

BoundedRead readFileNoFollow(int dirfd, const std::string& path, std::size_t limit) {
  const int fd = ::openat(dirfd, systemPath(path, "open"), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return BoundedRead{.status = ReadStatus::missing};
    if (error == ENOTDIR) return BoundedRead{.status = ReadStatus::notDirectory};
    if (error == ELOOP) return BoundedRead{.status = ReadStatus::symlink};
    throwErrno(error, "open '" + path + "'");
  }
  const UniqueFd owned(fd);
  BoundedRead result{.status = ReadStatus::ok, .attributes = attributesOf(fd)};
  if (result.attributes.kind == FileKind::directory) result.status = ReadStatus::directory;
  if (result.attributes.kind != FileKind::regular && result.attributes.kind != FileKind::directory) {
    result.status = ReadStatus::other;
  }
  if (result.status != ReadStatus::ok) return result;
  readInto(fd, result.data, limit, path);
  if (result.data.size() > limit) {
    result.status = ReadStatus::tooLarge;
    result.data.clear();
  }
  return result;
}

namespace {

void removeContents(int dirfd, int depth) noexcept {
  if (depth > 256) return;
  const int listFd = ::dup(dirfd);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) removeTreeAt(dirfd, name);
}

}  // namespace

void removeTreeAt(int dirfd, const std::string& name) noexcept {
  if (::unlinkat(dirfd, name.c_str(), 0) == 0) return;
  const int error = errno;
  if (error == ENOENT) return;
  // A directory: open it without following a link (a link was removed by unlinkat above) and empty it.
  const int child = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) return;
  static thread_local int depth = 0;
  ++depth;
  removeContents(child, depth);
  --depth;
  ::close(child);
  ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

void removeTree(const std::string& path) noexcept { removeTreeAt(AT_FDCWD, path); }

}  // namespace vell
