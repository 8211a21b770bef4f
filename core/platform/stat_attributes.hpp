// Internal to core/platform: FileAttributes from a struct stat.
#pragma once

#include <sys/stat.h>

#include "core/platform/paths.hpp"

namespace vell::detail {

inline FileAttributes attributesFromStat(const struct stat& info) noexcept {
  FileKind kind = FileKind::other;
  if (S_ISREG(info.st_mode)) {
    kind = FileKind::regular;
  } else if (S_ISDIR(info.st_mode)) {
    kind = FileKind::directory;
  } else if (S_ISLNK(info.st_mode)) {
    // Seen only when the struct came from lstat or another no-follow call; stat describes the
    // link's target.
    kind = FileKind::symlink;
  }
  // The mask drops the type bits but keeps setuid, setgid and sticky: 041777 becomes 01777, which
  // lets openVolumeTrash test S_ISVTX.
  return FileAttributes{
      .kind = kind,
      .permissions = static_cast<std::uint32_t>(info.st_mode & 07777),
      .owner = info.st_uid,
      .size = info.st_size,
      .device = info.st_dev,
      .inode = info.st_ino,
  };
}

}  // namespace vell::detail
