// Path helpers over POSIX. Canonical paths are resolved component by component with lstat/readlink so
// that a path that exists only in part still resolves as far as it exists and never fails.
#include "core/platform/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "core/platform/errno_error.hpp"
#include "core/platform/stat_attributes.hpp"

namespace vell {

namespace {

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> passwordHome(const char* user) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = user == nullptr ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

std::string absolute(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string base = currentDirectory();
  if (path.empty()) return base;
  if (base.back() != '/') base += '/';
  return base + std::string(path);
}

}  // namespace

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return withoutTrailingSlash(home);
  }
  if (auto home = passwordHome(nullptr)) return withoutTrailingSlash(*home);
  return "/";
}

std::string temporaryDirectory() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') return withoutTrailingSlash(tmp);
  return "/tmp";
}

std::string expandTilde(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  const std::size_t slash = path.find('/');
  const std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  std::optional<std::string> home;
  if (user.empty()) {
    home = homeDirectory();
  } else {
    home = passwordHome(std::string(user).c_str());
  }
  if (!home) return std::string(path);
  std::string base = withoutTrailingSlash(*home);
  if (base == "/" && !rest.empty()) return std::string(rest);
  return base + std::string(rest);
}

std::string standardizePath(std::string_view absolutePath) {
  std::vector<std::string> out;
  for (auto& part : components(absolutePath)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  return join(out);
}

std::string resolvePath(std::string_view path) {
  // Pending components are consumed front to back; a symbolic link splices its target in front of what
  // is left. After too many links (a loop), or once a component does not exist, the rest is appended
  // lexically.
  std::vector<std::string> pending = components(absolute(path));
  std::reverse(pending.begin(), pending.end());
  std::vector<std::string> resolved;
  int links = 0;
  bool exists = true;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    if (!exists) continue;
    const std::string current = join(resolved);
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      exists = false;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    if (++links > 40) {
      exists = false;
      continue;
    }
    std::string target;
    try {
      target = linkTarget(current);
    } catch (const std::system_error&) {
      exists = false;
      continue;
    }
    resolved.pop_back();
    if (!target.empty() && target.front() == '/') resolved.clear();
    auto targetParts = components(target);
    pending.insert(pending.end(), std::make_move_iterator(targetParts.rbegin()),
                   std::make_move_iterator(targetParts.rend()));
  }
  return join(resolved);
}

std::string canonicalPath(std::string_view path) { return resolvePath(expandTilde(path)); }

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return {buffer.data()};
    if (errno != ERANGE || buffer.size() > (1U << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
  if (current == nullptr) {
    const int error = errno;
    detail::throwErrno(error, "getcwd");
  }
  std::string result = current.get();
  if (result.empty() || result.back() != '/') result += '/';
  return result + path;
}

bool isExecutableFile(const std::string& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

FileAttributes attributesNoFollow(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return FileAttributes{};
    detail::throwErrno(error, "lstat '" + path + "'");
  }
  return detail::attributesFromStat(info);
}

std::string linkTarget(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      const int error = errno;
      detail::throwErrno(error, "readlink '" + path + "'");
    }
    if (static_cast<std::size_t>(length) < buffer.size()) return {buffer.data(), static_cast<std::size_t>(length)};
    buffer.resize(buffer.size() * 2);
  }
}

bool pathExists(const std::string& path) noexcept {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::uint32_t effectiveUserId() noexcept { return geteuid(); }

}  // namespace vell
