// statfs and FS_IOC_GETFLAGS behind caseSensitiveNames().
#include "core/platform/volume.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace vell {

namespace detail {

namespace {

// Magic numbers that <linux/magic.h> leaves out: the classic NTFS driver and ntfs3.
constexpr std::uint64_t kNtfsMagic = 0x5346544e;
constexpr std::uint64_t kNtfs3Magic = 0x7366746e;

}  // namespace

CaseRule caseRuleOf(std::uint64_t type) noexcept {
  switch (type) {
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return CaseRule::kept;
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return CaseRule::perDirectory;
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfsMagic:
    case kNtfs3Magic:
      return CaseRule::folded;
    default:
      // FUSE, NFS, SMB, 9p, virtiofs and the like pass names to a server that may fold them.
      return CaseRule::unknown;
  }
}

}  // namespace detail

std::optional<bool> caseSensitiveNames(const std::string& path) noexcept {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return std::nullopt;
  const auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.f_type));
  switch (detail::caseRuleOf(type)) {
    case detail::CaseRule::kept:
      return true;
    case detail::CaseRule::folded:
      return false;
    case detail::CaseRule::unknown:
      return std::nullopt;
    case detail::CaseRule::perDirectory:
      break;
  }

  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The ioctl writes an int despite the long in its declaration.
  int flags = 0;
  const int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  const int error = errno;
  ::close(fd);
  if (result == 0) return (static_cast<unsigned>(flags) & FS_CASEFOLD_FL) == 0;
  // A kernel whose file system has no inode flags (tmpfs before 6.0) cannot have set the folding one.
  if (error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS) return true;
  return std::nullopt;
}

}  // namespace vell
