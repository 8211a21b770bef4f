// Directory primitives for walking a tree without following symbolic links: opening a directory by an
// absolute path or by name inside an already open parent (O_DIRECTORY|O_NOFOLLOW, so a name that has
// turned into a link since it was listed is refused instead of followed), listing its entries with the
// type the file system reports, and reading an entry's type without following it when the listing gave
// none. Every descriptor is O_CLOEXEC. Calls block on the file system only; thread-safe. Failures are
// std::system_error with errno and a short context ("open '<path>'").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/files.hpp"

namespace vell {

enum class EntryType {
  directory,
  symlink,
  other,    // regular files, devices, sockets, FIFOs
  unknown,  // the listing gave no type; ask entryTypeAt
};

struct DirectoryEntry {
  std::string name;
  EntryType type = EntryType::unknown;
};

// An open directory and its identity (device and inode), which tells two paths to one directory apart
// from two directories.
struct OpenedDirectory {
  UniqueFd fd;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Opens the directory at `path`. A final symbolic link is refused, not followed (ENOTDIR on Linux, as
// O_DIRECTORY meets the link itself), and so is anything else that is not a directory (ENOTDIR).
OpenedDirectory openDirectoryForWalk(const std::string& path);

// Opens `name` inside the open directory `parent` the same way; `path` only names it in errors.
OpenedDirectory openDirectoryForWalkAt(int parent, const std::string& name, const std::string& path);

// Every entry but "." and "..", in the order the file system returns them (no sorting). Reads from the
// descriptor's current position; call it once per opened directory. `path` only names it in errors.
std::vector<DirectoryEntry> listDirectory(int fd, const std::string& path);

// The type of `name` inside `parent`, read with fstatat(AT_SYMLINK_NOFOLLOW); never `unknown`.
EntryType entryTypeAt(int parent, const std::string& name, const std::string& path);

}  // namespace vell
