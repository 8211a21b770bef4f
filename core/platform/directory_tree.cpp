// Directory chains and single-entry removal over mkdir(2) and unlinkat(2).
#include "core/platform/directory_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/platform/errno_error.hpp"

namespace vell {

void createDirectories(const std::string& path, std::uint32_t mode) {
  // Walk the prefixes front to back: mkdir each one and accept EEXIST only for a directory, so that a
  // file in the way is reported where it stands rather than as a confusing error further down.
  std::size_t position = 0;
  while (position != std::string::npos) {
    position = path.find('/', position + 1);
    const std::string prefix = path.substr(0, position);
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    const int error = errno;
    if (error == EEXIST) {
      struct stat info {};
      if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    }
    detail::throwErrno(error, "mkdir '" + prefix + "'");
  }
}

void removeFileAt(int dirfd, const std::string& name) {
  if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
    const int error = errno;
    detail::throwErrno(error, "remove '" + name + "'");
  }
}

}  // namespace vell
