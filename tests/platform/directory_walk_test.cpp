#include "core/platform/directory_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;

int errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

TEST(DirectoryWalk, ListsEveryEntryWithItsType) {
  const test::TempDir dir;
  dir.mkdir("tree/sub");
  dir.mkdir("tree/.hidden");
  dir.write("tree/file", "x");
  fs::create_symlink(dir.path("tree/sub"), dir.path("tree/link"));
  fs::create_symlink(dir.path("nowhere"), dir.path("tree/dangling"));
  ASSERT_EQ(::mkfifo(dir.path("tree/fifo").c_str(), 0600), 0);

  const OpenedDirectory opened = openDirectoryForWalk(dir.path("tree"));
  std::map<std::string, EntryType> listed;
  for (const auto& entry : listDirectory(opened.fd.get(), dir.path("tree"))) {
    EntryType type = entry.type;
    if (type == EntryType::unknown) type = entryTypeAt(opened.fd.get(), entry.name, dir.path("tree/" + entry.name));
    EXPECT_EQ(entryTypeAt(opened.fd.get(), entry.name, entry.name), type) << entry.name;
    listed.emplace(entry.name, type);
  }
  EXPECT_EQ(listed, (std::map<std::string, EntryType>{{".hidden", EntryType::directory},
                                                      {"dangling", EntryType::symlink},
                                                      {"fifo", EntryType::other},
                                                      {"file", EntryType::other},
                                                      {"link", EntryType::symlink},
                                                      {"sub", EntryType::directory}}));
}

TEST(DirectoryWalk, ListsADirectoryLargerThanOneRead) {
  const test::TempDir dir;
  const std::string big = dir.mkdir("big");
  for (int index = 0; index < 3000; ++index) dir.write("big/entry-with-a-long-name-" + std::to_string(index), "");
  const OpenedDirectory opened = openDirectoryForWalk(big);
  const auto entries = listDirectory(opened.fd.get(), big);
  EXPECT_EQ(entries.size(), 3000U);
}

TEST(DirectoryWalk, OpensOnlyRealDirectoriesAndKnowsTheirIdentity) {
  const test::TempDir dir;
  dir.mkdir("real/child");
  dir.write("real/file", "x");
  fs::create_symlink(dir.path("real/child"), dir.path("real/link"));

  const OpenedDirectory parent = openDirectoryForWalk(dir.path("real"));
  const OpenedDirectory child = openDirectoryForWalkAt(parent.fd.get(), "child", dir.path("real/child"));
  struct stat info {};
  ASSERT_EQ(::stat(dir.path("real/child").c_str(), &info), 0);
  EXPECT_EQ(child.device, info.st_dev);
  EXPECT_EQ(child.inode, info.st_ino);

  // A link is refused, not followed (Linux says ENOTDIR when O_DIRECTORY meets the link itself).
  EXPECT_TRUE(
      (std::set<int>{ENOTDIR, ELOOP}).contains(errorOf([&] { openDirectoryForWalkAt(parent.fd.get(), "link", "l"); })));
  EXPECT_EQ(errorOf([&] { openDirectoryForWalkAt(parent.fd.get(), "file", "file"); }), ENOTDIR);
  EXPECT_TRUE((std::set<int>{ENOTDIR, ELOOP}).contains(errorOf([&] { openDirectoryForWalk(dir.path("real/link")); })));
  EXPECT_EQ(errorOf([&] { openDirectoryForWalk(dir.path("missing")); }), ENOENT);
  EXPECT_EQ(errorOf([&] { entryTypeAt(parent.fd.get(), "missing", "missing"); }), ENOENT);
  try {
    openDirectoryForWalk(dir.path("missing"));
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()), "open '" + dir.path("missing") + "': No such file or directory");
  }
}

}  // namespace
}  // namespace vell
