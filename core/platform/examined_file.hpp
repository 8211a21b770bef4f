// Reading a regular file that was examined first (attributesNoFollow) without being fooled by what
// may replace it in between: no final link is followed, a FIFO never blocks the open, and the opened
// descriptor must be the very file that was examined. Blocking; throws std::system_error; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell {

// Opens `path` O_RDONLY|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC and checks with fstat that it is a regular file
// with the device and inode of `examined`. An open failure throws with errno ("open '<path>'"); another
// item at the path throws ESTALE ("'<path>' changed while it was read").
UniqueFd openExaminedFile(const std::string& path, const FileAttributes& examined);

// Reads at most `size` bytes into `buffer`, retrying EINTR; 0 at the end of the file. Throws
// std::system_error with errno and `context`.
std::size_t readSome(int fd, char* buffer, std::size_t size, const std::string& context);

}  // namespace vell
