// Bundles are read with plain opens that follow links (a packaged app may link its parts), but every
// read is bounded and non-blocking, so a FIFO or a huge file named Info.json cannot stall the caller.
#include "core/platform/bundle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace {

// stat follows links, so a link to a directory counts; any failure, such as a missing path or a
// denied lookup, reads as no directory.
bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The whole file when it is a regular file of at most `limit` bytes; none otherwise.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before the type check
  // below could refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const UniqueFd owned(fd);
  struct stat info {};
  // Checks the open descriptor, not the path, so the file that is tested is the one that is read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string data;
  char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (count == 0) return data;
    data.append(buffer, static_cast<std::size_t>(count));
    // Counts the bytes actually read, so a file that grows meanwhile is still bounded, with at
    // most one buffer held beyond `limit`. Exactly `limit` bytes are accepted.
    if (data.size() > limit) return std::nullopt;
  }
}

// A JSON string may contain a NUL, which would cut the path short once it is passed on as a C
// string.
bool isSingleComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// The pointer leads into `info` and is valid only while the bundle lives and that value is not
// replaced or removed.
const nlohmann::json* ApplicationBundle::infoValue(std::string_view key) const {
  if (!info.is_object()) return nullptr;
  const auto found = info.find(key);
  return found == info.end() ? nullptr : &*found;
}

// Only joins the path; whether a program exists there is not checked.
std::optional<std::string> ApplicationBundle::programPath() const {
  if (!executable) return std::nullopt;
  return path + "/Contents/MacOS/" + *executable;
}

std::optional<ApplicationBundle> readBundle(const std::string& path) {
  if (!isDirectory(path)) return std::nullopt;
  ApplicationBundle bundle{
      .path = path, .identifier = std::nullopt, .executable = std::nullopt, .info = nlohmann::json::object()};
  const std::optional<std::string> text = readSmallFile(path + "/Contents/Info.json", kBundleInfoLimit);
  if (!text) return bundle;
  // With exceptions off, a syntax error gives a discarded value, which is not an object either.
  // One test therefore covers broken JSON and valid JSON of another kind, and the bundle keeps its
  // empty `info`.
  nlohmann::json info = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return bundle;
  // Must come before the lookups below, because infoValue reads `bundle.info`.
  bundle.info = std::move(info);
  if (const auto* identifier = bundle.infoValue("CFBundleIdentifier"); identifier && identifier->is_string()) {
    bundle.identifier = identifier->get<std::string>();
  }
  if (const auto* executable = bundle.infoValue("CFBundleExecutable"); executable && executable->is_string()) {
    std::string name = executable->get<std::string>();
    // A refused name leaves only `executable` absent; the identifier and `info` stay usable.
    if (isSingleComponent(name)) bundle.executable = std::move(name);
  }
  return bundle;
}

std::vector<std::string> applicationFolders() {
  std::string home = homeDirectory();
  // With "/" as home the first entry would otherwise be "//Applications".
  if (home == "/") home.clear();
  return {home + "/Applications", "/Applications"};
}

std::optional<std::string> installedApplication(std::string_view bundleIdentifier,
                                                const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that is missing or unreadable is skipped and the search goes on.
    if (dir == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // The suffix is case-sensitive, and a bare ".app" does not count.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the choice repeatable when two bundles share an
    // identifier.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = folder;
      path += "/";
      path += name;
      const std::optional<ApplicationBundle> bundle = readBundle(path);
      // An absent identifier equals no text, not even an empty one. The executable is not
      // considered, so the bundle found may have no program path.
      if (bundle && bundle->identifier == bundleIdentifier) return path;
    }
  }
  return std::nullopt;
}

}  // namespace vell
