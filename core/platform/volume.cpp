// statfs and FS_IOC_GETFLAGS behind caseSensitiveNames().
#include "core/platform/volume.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vell {

namespace {

// Magic numbers that <linux/magic.h> leaves out: the classic NTFS driver and ntfs3.
constexpr std::uint64_t kNtfsMagic = 0x5346544e;
constexpr std::uint64_t kNtfs3Magic = 0x7366746e;

bool foldsCaseAlways(std::uint64_t type) {
  switch (type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case kNtfsMagic:
    case kNtfs3Magic:
      return true;
    default:
      return false;
  }
}

bool foldsCasePerDirectory(std::uint64_t type) {
  return type == EXT4_SUPER_MAGIC || type == F2FS_SUPER_MAGIC || type == TMPFS_MAGIC;
}

}  // namespace

std::optional<bool> caseSensitiveNames(const std::string& path) noexcept {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return std::nullopt;
  const auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.f_type));
  if (foldsCaseAlways(type)) return false;
  if (!foldsCasePerDirectory(type)) return true;

  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The ioctl writes an int despite the long in its declaration.
  int flags = 0;
  const int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  const int error = errno;
  ::close(fd);
  if (result == 0) return (static_cast<unsigned>(flags) & FS_CASEFOLD_FL) == 0;
  // A file system (or kernel) without inode flags cannot have set the case-folding one either.
  if (error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS) return true;
  return std::nullopt;
}

}  // namespace vell
