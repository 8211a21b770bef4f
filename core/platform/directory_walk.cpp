// Directory walking over descriptors. Listing uses getdents64 directly: the descriptor stays ours, and
// no DIR stream, duplicate descriptor or per-directory buffer is needed. Opening below an ancestor uses
// openat2 with RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS, which refuses a link on any component in the same
// call that finds the directory; a kernel without openat2 gets the same guarantee one component at a
// time with openat(O_NOFOLLOW).
#include "core/platform/directory_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "core/platform/errno_error.hpp"

namespace vell {

namespace {

using detail::throwErrno;

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A component on the way to a directory that is opened a part at a time: only passed through.
constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The longest relative path one openat2 call takes: the kernel refuses PATH_MAX bytes with the NUL.
constexpr std::size_t kLongestPart = PATH_MAX - 1;

// The buffer of a DirectoryReader, as large as the one glibc's readdir uses.
constexpr std::size_t kListingBuffer = std::size_t{32} * 1024;

// Cleared once openat2 answers ENOSYS (a kernel before 5.6, or a sandbox that filters the call).
std::atomic<bool> openat2Available{true};

constexpr std::uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;

// One openat2 below `base`; -1 with errno set on failure. Retries EAGAIN, which RESOLVE_BENEATH may
// answer when a rename elsewhere raced the lookup.
int openBeneathOnce(int base, const char* relative, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = resolve;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, base, relative, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EAGAIN || attempt == 8) return -1;
  }
}

// The end of the next part of `relative` from `start`: the whole rest when it fits in one call (and
// openat2 is there), else the longest run of whole components that does, else one component.
std::size_t partEnd(std::string_view relative, std::size_t start, bool wholeParts) {
  if (!wholeParts) {
    const std::size_t slash = relative.find('/', start);
    return slash == std::string_view::npos ? relative.size() : slash;
  }
  if (relative.size() - start <= kLongestPart) return relative.size();
  const std::size_t slash = relative.rfind('/', start + kLongestPart);
  if (slash != std::string_view::npos && slash > start) return slash;
  const std::size_t next = relative.find('/', start);  // a name longer than a part: never on Linux
  return next == std::string_view::npos ? relative.size() : next;
}

EntryType fromDirentType(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:
      return EntryType::symlink;
    case DT_UNKNOWN:
      return EntryType::unknown;
    default:
      return EntryType::other;
  }
}

// The kernel's linux_dirent64 record: u64 inode, s64 offset, u16 record length, u8 type, then the
// NUL-terminated name. Read by offset so that no flexible array member is needed.
constexpr std::size_t kRecordLengthOffset = 16;
constexpr std::size_t kTypeOffset = 18;
constexpr std::size_t kNameOffset = 19;

}  // namespace

OpenedDirectory openDirectoryForWalk(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), kOpenFlags));
  if (!fd) {
    const int error = errno;
    throwErrno(error, "open '" + path + "'");
  }
  const DirectoryIdentity identity = identityOf(fd.get(), path);
  return OpenedDirectory{.fd = std::move(fd), .identity = identity};
}

namespace {

// Opens the directory `relative` below `base` with openat2 and `resolve`, in parts when it is too long
// for one call; -1 with errno set on failure. `relative` must be followed by a NUL in memory.
int openInParts(int base, std::string_view relative, std::uint64_t resolve) {
  if (relative.size() <= kLongestPart) return openBeneathOnce(base, relative.data(), kOpenFlags, resolve);
  UniqueFd current;  // the part opened so far
  std::size_t position = 0;
  for (;;) {
    const std::size_t end = partEnd(relative, position, true);
    const std::string part(relative.substr(position, end - position));
    const bool last = end == relative.size();
    const int fd =
        openBeneathOnce(current ? current.get() : base, part.c_str(), last ? kOpenFlags : kPassFlags, resolve);
    if (fd < 0 || last) return fd;
    current.reset(fd);
    position = end + 1;
  }
}

// The same without openat2: one component at a time with O_NOFOLLOW, which refuses each link.
int openByComponents(int base, std::string_view relative) {
  UniqueFd current;
  std::size_t position = 0;
  for (;;) {
    const std::size_t end = partEnd(relative, position, false);
    const std::string part(relative.substr(position, end - position));
    const bool last = end == relative.size();
    const int fd = ::openat(current ? current.get() : base, part.c_str(), last ? kOpenFlags : kPassFlags);
    if (fd < 0 || last) return fd;
    current.reset(fd);
    position = end + 1;
  }
}

}  // namespace

BeneathDirectory openDirectoryBeneath(int base, const std::string& path, std::size_t baseLength) {
  std::size_t start = baseLength;
  if (start < path.size() && path[start] == '/') ++start;
  const std::string_view relative = std::string_view(path).substr(start);  // NUL-terminated: a tail

  if (openat2Available.load(std::memory_order_relaxed)) {
    int fd = openInParts(base, relative, kBeneath | RESOLVE_NO_XDEV);
    if (fd >= 0) return BeneathDirectory{.fd = UniqueFd(fd), .place = MountPlace::baseMount};
    int error = errno;
    if (error == EXDEV) {
      fd = openInParts(base, relative, kBeneath);
      if (fd >= 0) return BeneathDirectory{.fd = UniqueFd(fd), .place = MountPlace::otherMount};
      error = errno;
    }
    if (error != ENOSYS) throwErrno(error, "open '" + path + "'");
    openat2Available.store(false, std::memory_order_relaxed);
  }
  const int fd = openByComponents(base, relative);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + path + "'");
  }
  return BeneathDirectory{.fd = UniqueFd(fd), .place = MountPlace::unknown};
}

DirectoryIdentity identityOf(int fd, const std::string& path) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    throwErrno(error, "fstat '" + path + "'");
  }
  return DirectoryIdentity{.device = info.st_dev, .inode = info.st_ino};
}

DirectoryReader::DirectoryReader() : buffer_(std::make_unique_for_overwrite<char[]>(kListingBuffer)) {}

void DirectoryReader::start(int fd, std::string_view path) {
  fd_ = fd;
  path_ = path;
  filled_ = 0;
  offset_ = 0;
}

std::optional<DirectoryEntryView> DirectoryReader::next() {
  for (;;) {
    if (offset_ >= filled_) {
      if (fd_ < 0) return std::nullopt;
      const ssize_t count = ::getdents64(fd_, buffer_.get(), kListingBuffer);
      if (count < 0) {
        const int error = errno;
        throwErrno(error, "read directory '" + std::string(path_) + "'");
      }
      if (count == 0) {
        fd_ = -1;  // the end: later calls answer none without asking the kernel again
        return std::nullopt;
      }
      filled_ = static_cast<std::size_t>(count);
      offset_ = 0;
    }
    const char* record = buffer_.get() + offset_;
    unsigned short length = 0;
    std::memcpy(&length, record + kRecordLengthOffset, sizeof length);
    // Never produced by the kernel; guards against looping forever on a damaged record.
    offset_ = length == 0 ? filled_ : offset_ + length;
    if (length == 0) continue;
    const std::string_view name(record + kNameOffset);
    if (name == "." || name == "..") continue;
    return DirectoryEntryView{.name = name, .type = fromDirentType(static_cast<unsigned char>(record[kTypeOffset]))};
  }
}

EntryType entryTypeAt(int parent, const std::string& name, const std::string& path) {
  struct stat info {};
  if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    throwErrno(error, "stat '" + path + "'");
  }
  if (S_ISDIR(info.st_mode)) return EntryType::directory;
  if (S_ISLNK(info.st_mode)) return EntryType::symlink;
  return EntryType::other;
}

}  // namespace vell
