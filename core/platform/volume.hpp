// Case sensitivity of the volume that holds a path, as Linux tells it: the file-system type from
// statfs, and for the file systems that fold case per directory (ext4, f2fs, tmpfs, and overlayfs,
// which reports its layers' flag) the directory's case-folding inode flag. Only file systems known to
// keep case answer "sensitive"; those known to fold it (vfat, exFAT, NTFS) answer "folded", and every
// other one (FUSE, network and virtual-machine shares, whose server may fold case) gives no answer.
// Blocking on metadata only; never throws; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vell {

// True when names in the directory at `path` are case-sensitive, false when they are folded, no value
// when that cannot be told (statfs fails, the file system is not one known to keep or fold case, or
// the per-directory flag of a folding-capable file system cannot be read). The directory itself is
// opened without following a final symbolic link.
std::optional<bool> caseSensitiveNames(const std::string& path) noexcept;

namespace detail {

// How a file system of the statfs type `type` treats the case of names: the table behind
// caseSensitiveNames.
enum class CaseRule {
  kept,          // always case-sensitive
  perDirectory,  // case-sensitive unless the directory has the case-folding flag
  folded,        // never case-sensitive
  unknown,       // cannot be told
};

CaseRule caseRuleOf(std::uint64_t type) noexcept;

}  // namespace detail

}  // namespace vell
