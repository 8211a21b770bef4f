// Directory primitives for walking a tree without following symbolic links: opening a directory by an
// absolute path (a final link refused) or by its path below an open ancestor (no link anywhere on that
// path is followed, and the path cannot leave the ancestor), listing its entries with the type the file
// system reports through one reusable buffer, and reading an entry's type without following it when the
// listing gave none. Every descriptor is O_CLOEXEC. Calls block on the file system only; a
// DirectoryReader belongs to one thread at a time, everything else is thread-safe. Failures are
// std::system_error with errno and a short context ("open '<path>'").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/files.hpp"

namespace vell {

enum class EntryType {
  directory,
  symlink,
  other,    // regular files, devices, sockets, FIFOs
  unknown,  // the listing gave no type; ask entryTypeAt
};

// One entry of a listing. `name` points into the reader's buffer: valid until the reader's next call.
struct DirectoryEntryView {
  std::string_view name;
  EntryType type = EntryType::unknown;
};

// A directory's device and inode, which tell two paths to one directory apart from two directories.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const DirectoryIdentity&) const = default;
};

// An open directory and its identity.
struct OpenedDirectory {
  UniqueFd fd;
  DirectoryIdentity identity;
};

// Where a directory opened below an ancestor lies, as far as the kernel tells.
enum class MountPlace {
  baseMount,   // on the ancestor's own mount: no mount point lies on the way
  otherMount,  // a mount point lies on the way (the directory itself, or one above it)
  unknown,     // the kernel cannot tell (it has no openat2)
};

struct BeneathDirectory {
  UniqueFd fd;
  MountPlace place = MountPlace::unknown;
};

// Opens the directory at `path`. A final symbolic link is refused, not followed (ENOTDIR on Linux, as
// O_DIRECTORY meets the link itself), and so is anything else that is not a directory (ENOTDIR).
OpenedDirectory openDirectoryForWalk(const std::string& path);

// Opens the directory at `path`, whose first `baseLength` bytes name the open directory `base` and
// whose rest (after one "/" unless the base is "/") is a relative path of plain names below it. No
// component is followed when it is a symbolic link (ELOOP), and the path is resolved below `base`
// only, so a walk needs no descriptor but its root's however deep it goes. Paths longer than the
// kernel takes in one call are opened a part at a time, holding at most one descriptor meanwhile.
// Within one mount the directories form a tree, so a directory on its walk root's mount cannot be one
// of its own ancestors: `place` tells a walk when it need not check.
BeneathDirectory openDirectoryBeneath(int base, const std::string& path, std::size_t baseLength);

// The identity of the open directory `fd` (fstat); `path` only names it in errors.
DirectoryIdentity identityOf(int fd, const std::string& path);

// Lists directories one after another through one buffer, so that a walk allocates nothing per
// directory for its listing:
//
//   DirectoryReader reader;
//   reader.start(opened.fd.get(), path);
//   while (const auto entry = reader.next()) use(entry->name, entry->type);
class DirectoryReader {
 public:
  DirectoryReader();

  // Begins listing the open directory `fd` from its current position; `path` only names it in
  // errors. Both must stay valid while entries are read. Call it once per opened directory.
  void start(int fd, std::string_view path);

  // The next entry but "." and "..", in the order the file system returns them (no sorting); none at
  // the end of the directory.
  std::optional<DirectoryEntryView> next();

 private:
  std::unique_ptr<char[]> buffer_;
  int fd_ = -1;
  std::string_view path_;
  std::size_t filled_ = 0;  // bytes of records in the buffer
  std::size_t offset_ = 0;  // the next record's offset
};

// The type of `name` inside `parent`, read with fstatat(AT_SYMLINK_NOFOLLOW); never `unknown`.
EntryType entryTypeAt(int parent, const std::string& name, const std::string& path);

}  // namespace vell
