// Private directories and files over descriptors: exclusive creation with exact modes, owner and mode
// checks, *at() calls relative to a checked directory descriptor, bounded reads that never follow a
// link, atomic replacement and recursive removal that never follows a link. Every descriptor is
// O_CLOEXEC. Failures are std::system_error with errno and a short context ("open '<path>'"); a path or
// name that holds a NUL byte fails with EINVAL before anything is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/platform/bytes.hpp"
#include "core/platform/paths.hpp"

namespace vell {

// An owned file descriptor; closes on destruction (errors ignored).
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// A directory that this process created for itself and checked: owned by the effective user, mode
// exactly 0700, opened O_DIRECTORY|O_NOFOLLOW. `fd` serves openat/mkdirat/renameat inside it.
struct PrivateDirectory {
  std::string path;
  UniqueFd fd;
};

// Creates `parent`/`prefix` + a new upper-case UUID exclusively (an existing one is an error), sets its
// mode to exactly 0700 whatever the umask, and checks owner and mode through the opened descriptor.
// Missing parent directories of an absolute `parent` are created first, with the default mode. On a
// failed check the new directory is removed again.
PrivateDirectory createPrivateDirectory(const std::string& parent, std::string_view prefix);

// Like createPrivateDirectory, but inside an already checked directory descriptor: mkdirat `name`,
// fchmod 0700, open O_DIRECTORY|O_NOFOLLOW, check owner and mode. `parentPath` only names the result.
PrivateDirectory createPrivateDirectoryAt(const PrivateDirectory& parent, const std::string& name);

// Opens an existing directory O_DIRECTORY|O_NOFOLLOW (a symbolic link at the path fails with ELOOP).
UniqueFd openDirectoryNoFollow(const std::string& path);

// Attributes of the open descriptor (fstat).
FileAttributes attributesOf(int fd);

// fstatat(AT_SYMLINK_NOFOLLOW): the item `name` inside `dirfd` itself, a final link not followed. A
// missing item (ENOENT, or ENOTDIR below something that is not a directory) gives kind `missing`;
// other errors throw.
FileAttributes attributesAt(int dirfd, const std::string& name);

enum class RenameMode {
  replace,    // renameat: an existing item at the destination is replaced atomically
  noReplace,  // renameat2(RENAME_NOREPLACE): an existing destination fails with EEXIST
};

// Renames `from` inside `fromDir` to `to` inside `toDir`; the item itself moves (a link stays a link).
// Across file systems it fails with EXDEV: nothing is ever copied. Throws std::system_error.
void renameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
              RenameMode mode = RenameMode::replace);

// Opens or creates `name` inside `dirfd` read-write with O_APPEND|O_CREAT|O_NOFOLLOW|O_NONBLOCK|
// O_CLOEXEC: every write lands at the end, reads start at the beginning. A new file gets `mode`
// narrowed by the umask; an existing one keeps its own. A final symbolic link fails with ELOOP, a
// directory with EISDIR; a FIFO opens without blocking (check attributesOf before using it). `dirfd`
// may be AT_FDCWD for an absolute path.
UniqueFd openAppendingAt(int dirfd, const std::string& name, std::uint32_t mode);

// Creates `name` inside `dirfd` with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, opened for writing, with
// exactly `mode` (fchmod after creation, so the umask does not narrow it).
UniqueFd createFileAt(int dirfd, const std::string& name, std::uint32_t mode);

// Opens `name` inside `dirfd` for reading (O_RDONLY|O_NOFOLLOW|O_CLOEXEC). Throws std::system_error.
UniqueFd openFileAt(int dirfd, const std::string& name);

// Sets the POSIX permissions of the regular file `name` inside `dirfd` to exactly `mode`, through a
// fresh open with O_RDONLY|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC: a final link fails with ELOOP, and an item
// that is not a regular file (a FIFO does not block the open) with EINVAL, both before anything changes.
void setPermissionsAt(int dirfd, const std::string& name, std::uint32_t mode);

// Closes the descriptor and reports a failed close (a write that the file system refused late);
// the descriptor is gone either way.
void closeReporting(UniqueFd& fd, const std::string& context);

// Writes all bytes, retrying short writes and EINTR.
void writeAll(int fd, std::string_view data, const std::string& context);

// Writes `data` to a new exclusive temporary name inside `dirfd`, then renames it over `name`.
void writeFileAtomicallyAt(int dirfd, const std::string& name, std::string_view data, std::uint32_t mode);

// What a bounded no-follow read found at the path.
enum class ReadStatus {
  ok,            // `data` holds the whole file
  missing,       // no item at the path (ENOENT)
  notDirectory,  // a component before the last is not a directory (ENOTDIR)
  symlink,       // the last component is a symbolic link (ELOOP); it was not followed
  directory,     // a directory
  other,         // a FIFO, socket or device; never waited on
  tooLarge,      // a regular file of more than `limit` bytes; `data` is empty
};

struct BoundedRead {
  ReadStatus status = ReadStatus::missing;
  FileAttributes attributes{};  // of the opened item (every status but missing, notDirectory, symlink)
  Bytes data{};
};

// Reads a regular file without following a final link: opens O_RDONLY|O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC
// (a FIFO does not block the open), checks with fstat that it is a regular file, reads at most
// limit + 1 bytes. `dirfd` may be AT_FDCWD (-100) for a path relative to the current directory or an
// absolute path. Open errors other than the ones named in ReadStatus throw std::system_error.
BoundedRead readFileNoFollow(int dirfd, const std::string& path, std::size_t limit);

// Reads the whole open descriptor from its current position.
Bytes readAll(int fd, const std::string& context);

// Removes the item at the path: a directory with everything in it, without following any symbolic
// link (a link is removed as a link). Errors are ignored; nothing missing is an error.
void removeTree(const std::string& path) noexcept;

// The same inside a directory descriptor.
void removeTreeAt(int dirfd, const std::string& name) noexcept;

// Removes the tree at a path (removeTree) when the scope that holds it ends, whichever way it ends.
class TreeRemoval {
 public:
  explicit TreeRemoval(std::string path) : path_(std::move(path)) {}
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;
  ~TreeRemoval() { removeTree(path_); }

 private:
  std::string path_;
};

}  // namespace vell
