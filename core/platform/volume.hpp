// Case sensitivity of the volume that holds a path, as Linux tells it: the file-system type from
// statfs (vfat, exFAT, CIFS/SMB and NTFS fold case), and for ext4, f2fs and tmpfs, which fold case per
// directory, the directory's case-folding inode flag. Blocking on metadata only; never throws;
// thread-safe.
#pragma once

#include <optional>
#include <string>

namespace vell {

// True when names in the directory at `path` are case-sensitive, false when they are folded, no value
// when that cannot be told (statfs fails, or the per-directory flag of a folding-capable file system
// cannot be read). The directory itself is opened without following a final symbolic link.
std::optional<bool> caseSensitiveNames(const std::string& path) noexcept;

}  // namespace vell
