// Directory walking over descriptors. Listing uses getdents64 directly: the descriptor stays ours (the
// walk opens children relative to it afterwards), and no DIR stream or duplicate descriptor is needed.
#include "core/platform/directory_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "core/platform/errno_error.hpp"

namespace vell {

namespace {

using detail::throwErrno;

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

OpenedDirectory identify(int fd, const std::string& path) {
  OpenedDirectory opened{.fd = UniqueFd(fd), .device = 0, .inode = 0};
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    throwErrno(error, "fstat '" + path + "'");
  }
  opened.device = info.st_dev;
  opened.inode = info.st_ino;
  return opened;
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
  const int fd = ::open(path.c_str(), kOpenFlags);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + path + "'");
  }
  return identify(fd, path);
}

OpenedDirectory openDirectoryForWalkAt(int parent, const std::string& name, const std::string& path) {
  const int fd = ::openat(parent, name.c_str(), kOpenFlags);
  if (fd < 0) {
    const int error = errno;
    throwErrno(error, "open '" + path + "'");
  }
  return identify(fd, path);
}

std::vector<DirectoryEntry> listDirectory(int fd, const std::string& path) {
  std::vector<DirectoryEntry> entries;
  std::vector<char> buffer(std::size_t{32} * 1024);
  for (;;) {
    const ssize_t count = ::getdents64(fd, buffer.data(), buffer.size());
    if (count < 0) {
      const int error = errno;
      throwErrno(error, "read directory '" + path + "'");
    }
    if (count == 0) break;
    std::size_t offset = 0;
    while (offset < static_cast<std::size_t>(count)) {
      const char* record = buffer.data() + offset;
      unsigned short length = 0;
      std::memcpy(&length, record + kRecordLengthOffset, sizeof length);
      if (length == 0) break;  // never produced by the kernel; guards against looping forever
      const auto type = static_cast<unsigned char>(record[kTypeOffset]);
      const char* name = record + kNameOffset;
      offset += length;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      entries.push_back(DirectoryEntry{.name = name, .type = fromDirentType(type)});
    }
  }
  return entries;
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
