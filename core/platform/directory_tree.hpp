// Two small file-system steps next to files.hpp: making a chain of directories, and removing one entry
// inside a checked directory descriptor with its error reported. Blocking, thread-safe. Failures are
// std::system_error with errno and a short context.
#pragma once

#include <cstdint>
#include <string>

namespace vell {

// Creates the directory at the absolute `path` and every missing parent, each with `mode` (narrowed by
// the umask, never widened); directories that exist already are no error, whatever their mode. An item
// in the way that is not a directory fails with ENOTDIR or EEXIST.
void createDirectories(const std::string& path, std::uint32_t mode);

// Removes the non-directory entry `name` inside `dirfd` (unlinkat without AT_REMOVEDIR; a symbolic
// link is removed as a link). Throws std::system_error, ENOENT included.
void removeFileAt(int dirfd, const std::string& name);

}  // namespace vell
