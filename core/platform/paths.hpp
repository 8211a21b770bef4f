// Path helpers over POSIX: the home and temporary folders, tilde expansion, canonical paths, attributes
// read without following the last link, link targets and existence. Thread-safe; calls block only on the
// file system's metadata. Failures other than "no such item" are std::system_error with errno.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vell {

// $HOME when it is absolute, else the password database's entry of the real user; no trailing slash
// (except "/" itself).
std::string homeDirectory();

// $TMPDIR when it is absolute, else "/tmp"; no trailing slash.
std::string temporaryDirectory();

// Expands a leading "~" (the current user's home) or "~user" (that user's home, when it exists).
// Anything else is returned unchanged.
std::string expandTilde(std::string_view path);

// Absolute (relative paths against the current directory), symbolic links resolved component by
// component as far as the path exists, the rest appended; "." and ".." (with its parent) removed,
// repeated separators folded, no trailing slash except for "/". Never fails; does not expand "~".
std::string resolvePath(std::string_view path);

// resolvePath of expandTilde: the canonical form of every path the tool and the scanner report.
std::string canonicalPath(std::string_view path);

// The lexical standard form of an absolute path: "." and ".." removed, separators folded.
std::string standardizePath(std::string_view absolutePath);

// The current directory, or "/" when it cannot be read.
std::string currentDirectory();

// The path made absolute against the current directory (lexically; nothing is resolved). Throws when
// the current directory cannot be read and the path is relative.
std::string absolutePath(const std::string& path);

// True for an existing regular file (links followed) that the effective user may execute.
bool isExecutableFile(const std::string& path) noexcept;

enum class FileKind { missing, regular, directory, symlink, other };

struct FileAttributes {
  FileKind kind = FileKind::missing;
  std::uint32_t permissions = 0;  // mode without the file-type bits
  std::uint32_t owner = 0;        // numeric user id
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// lstat: the item itself, a final symbolic link not followed. A missing item (ENOENT, or ENOTDIR for a
// path below something that is not a directory) gives kind `missing`; other errors throw.
FileAttributes attributesNoFollow(const std::string& path);

// The stored target of a symbolic link, not resolved. Throws std::system_error.
std::string linkTarget(const std::string& path);

// True when something exists at the path; a symbolic link counts only when its target exists.
bool pathExists(const std::string& path) noexcept;

// The process's effective user id.
std::uint32_t effectiveUserId() noexcept;

}  // namespace vell
