// The examined-file reader: it opens only the regular file that was examined, never blocks on a FIFO
// and never follows a final link.
#include "core/platform/examined_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "tests/support/as_nobody.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

int errorOf(const std::string& path, const FileAttributes& examined) {
  try {
    openExaminedFile(path, examined);
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

TEST(ExaminedFileTest, ReadsTheExaminedFile) {
  TempDir dir;
  const std::string path = dir.write("file", "abc");
  const UniqueFd fd = openExaminedFile(path, attributesNoFollow(path));
  char buffer[8];
  EXPECT_EQ(readSome(fd.get(), buffer, 2, "read"), 2U);
  EXPECT_EQ(readSome(fd.get(), buffer, sizeof buffer, "read"), 1U);
  EXPECT_EQ(readSome(fd.get(), buffer, sizeof buffer, "read"), 0U);
}

TEST(ExaminedFileTest, RefusesWhatReplacedIt) {
  TempDir dir;
  const std::string path = dir.write("file", "abc");
  const FileAttributes examined = attributesNoFollow(path);
  // Another regular file, a FIFO (opened without waiting for a writer) and a link in its place.
  dir.write("other", "abc");
  fs::rename(dir.path("other"), path);
  EXPECT_EQ(errorOf(path, examined), ESTALE);
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(errorOf(path, examined), ESTALE);
  fs::remove(path);
  const std::string kept = dir.write("kept", "abc");
  fs::create_symlink(kept, path);
  EXPECT_EQ(errorOf(path, attributesNoFollow(kept)), ELOOP);
  fs::remove(path);
  EXPECT_EQ(errorOf(path, examined), ENOENT);
}

TEST(ExaminedFileTest, UnreadableFileIsThePlatformsError) {
  if (!test::canRunAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string path = dir.write("secret", "s");
  ::chmod(path.c_str(), 0600);
  const FileAttributes examined = attributesNoFollow(path);
  // The temporary folder's own parents may be closed to that user; then the open fails all the same.
  EXPECT_EQ(test::runAsNobody([&] {
              const int error = errorOf(path, examined);
              return error == EACCES ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace vell
