/*
 * Gives a test its own directory and removes it again, even when the test left subdirectories it
 * can no longer enter. The path is resolved once at construction, and the member functions build
 * on it by joining relative names and passing them to the free file functions. An empty path means
 * that the object owns nothing, which is how a move hands over the duty to remove.
 */
#include "tests/support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = temporaryDirectory() + "/vell-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    throw std::system_error(error, std::generic_category(), "mkdtemp '" + pattern + "'");
  }
  path_ = resolvePath(buffer.data());
}

// A moved-from string has an unspecified value, so it is cleared explicitly; otherwise two
// destructors could remove the same directory.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir::~TempDir() {
  if (path_.empty()) return;
  removeTree(path_);
  std::error_code error;
  // symlink_status looks at the path itself without following a link, and reports a missing one as
  // not existing.
  if (!fs::exists(fs::symlink_status(path_, error))) return;
  // A test left a directory without write or search permission: open every directory up (never
  // following a link) and remove again.
  ::chmod(path_.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // chmod follows links, so a link to a directory must be skipped or its outside target would
    // change mode.
    if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
  }
  removeTree(path_);
}

std::string TempDir::path(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempDir::write(std::string_view relative, std::string_view content) const {
  std::string target = path(relative);
  writeFile(target, content);
  return target;
}

std::string TempDir::mkdir(std::string_view relative) const {
  std::string target = path(relative);
  fs::create_directories(target);
  return target;
}

std::string TempDir::read(std::string_view relative) const { return readFile(path(relative)); }

void writeFile(const std::string& path, std::string_view content) {
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails only at that
  // point.
  out.close();
  if (!out) throw std::runtime_error("cannot write '" + path + "'");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read '" + path + "'");
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace vell::test
