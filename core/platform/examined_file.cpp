// open/fstat/read behind the examined-file reader.
#include "core/platform/examined_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/errno_error.hpp"

namespace vell {

UniqueFd openExaminedFile(const std::string& path, const FileAttributes& examined) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    detail::throwErrno(error, "open '" + path + "'");
  }
  const FileAttributes opened = attributesOf(fd.get());
  if (opened.kind != FileKind::regular || opened.device != examined.device || opened.inode != examined.inode) {
    detail::throwErrno(ESTALE, "'" + path + "' changed while it was read");
  }
  return fd;
}

std::size_t readSome(int fd, char* buffer, std::size_t size, const std::string& context) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    const int error = errno;
    if (error != EINTR) detail::throwErrno(error, context);
  }
}

}  // namespace vell
