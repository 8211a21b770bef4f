// open/fstat/read behind the examined-file reader.
#include "core/platform/examined_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vell {

UniqueFd openExaminedFile(const std::string& path, const FileAttributes& examined) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    throw std::system_error(error, std::generic_category(), "open '" + path + "'");
  }
  const FileAttributes opened = attributesOf(fd.get());
  if (opened.kind != FileKind::regular || opened.device != examined.device || opened.inode != examined.inode) {
    throw std::system_error(ESTALE, std::generic_category(), "'" + path + "' changed while it was read");
  }
  return fd;
}

std::size_t readSome(int fd, char* buffer, std::size_t size, const std::string& context) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    const int error = errno;
    if (error != EINTR) throw std::system_error(error, std::generic_category(), context);
  }
}

}  // namespace vell
