// The user's Trash, after the freedesktop.org Trash specification. moveToTrash moves one item by path
// into a trash directory: the item itself is renamed (a symbolic link stays a link, its target is never
// touched); it is never copied and never deleted. Beside it goes an `info/<name>.trashinfo` file that
// records where it came from and when:
//
//   [Trash Info]
//   Path=/home/me/notes/a%20b.txt
//   DeletionDate=2026-12-31T08:40:00
//
// The home trash ($XDG_DATA_HOME/Trash when that is absolute, else ~/.local/share/Trash) takes items of
// its own file system. An item on another one goes to the trash of its mount point: `.Trash/<uid>` when
// `.Trash` is a real directory with the sticky bit, else `.Trash-<uid>`; there `Path` is relative to
// the mount point. Trash directories are made 0700 when missing; existing ones must be directories
// owned by the user, never links.
//
// Blocking (metadata and one small write); throws std::system_error with the errno when no trash can
// take the item, which then stays where it was. Thread-safe; several callers may trash at once.
//
//   Trash trash;                       // the real home, user and mount points
//   trash.moveToTrash("/home/me/old.txt");
//   Trash scratch({.home = dir, .dataHome = "", .userId = 1000, .mountPointOf = findMountPoint});
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/platform/paths.hpp"

namespace vell {

// $XDG_DATA_HOME as the environment holds it; empty when unset.
std::string dataHomeVariable();

// The mount point of the file system mount that holds the directory at `path` (links resolved): the
// nearest ancestor, the directory itself included, whose parent lies on another mount; "/" at the top.
std::string findMountPoint(const std::string& path);

// What the trash depends on; the defaults are the real ones, read when the value is made.
struct TrashInputs {
  std::string home = homeDirectory();
  std::string dataHome = dataHomeVariable();  // used only when absolute
  std::uint32_t userId = effectiveUserId();
  std::function<std::string(const std::string& directory)> mountPointOf = findMountPoint;
};

// Where a trashed item went.
struct TrashedItem {
  std::string path;      // <trash>/files/<name>
  std::string infoPath;  // <trash>/info/<name>.trashinfo
};

class Trash {
 public:
  Trash() = default;
  explicit Trash(TrashInputs inputs) : inputs_(std::move(inputs)) {}

  // Moves the item at `path` (absolute, or relative to the current directory; a final link is not
  // followed) into the trash. A taken name becomes "name.2", "name.3", ... Fails with ENOENT for a
  // missing item, EINVAL for "/", "." or ".." and for a path that holds a NUL byte, and otherwise
  // with the errno of the step that failed; a failed move leaves no info file behind.
  TrashedItem moveToTrash(const std::string& path) const;

 private:
  TrashInputs inputs_{};
};

}  // namespace vell
