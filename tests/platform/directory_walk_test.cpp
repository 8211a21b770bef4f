/*
 * Checks directory listing and link-refusing opens on real directory trees. openDirectoryForWalk
 * opens a root, a DirectoryReader lists through its descriptor, and openDirectoryBeneath reaches
 * descendants from it. Opened directories are compared by device and inode, which shows that the
 * right one was reached whatever path led there, and expected failures are compared by errno. The
 * test without openat2 runs in a forked child, because a seccomp filter can't be taken off a
 * process again.
 */
#include "core/platform/directory_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "tests/support/as_nobody.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;

using test::systemErrorOf;

// Lists one directory into a map sorted by name, so that listings compare equal whatever order the
// file system returns. The reader belongs to the caller and may have served another directory
// before; start() must set it up afresh.
std::map<std::string, EntryType> listAll(DirectoryReader& reader, const std::string& path) {
  // Kept for the whole function: the reader and entryTypeAt work on the bare descriptor number,
  // which must stay open while they do.
  const OpenedDirectory opened = openDirectoryForWalk(path);
  std::map<std::string, EntryType> listed;
  reader.start(opened.fd.get(), path);
  while (const auto entry = reader.next()) {
    const std::string name(entry->name);
    EntryType type = entry->type;
    // Some file systems give no type along with the name; then the entry itself has to be
    // examined.
    if (type == EntryType::unknown) type = entryTypeAt(opened.fd.get(), name, path + "/" + name);
    EXPECT_EQ(entryTypeAt(opened.fd.get(), name, name), type) << name;
    // emplace reports false for a name already in the map, so an entry delivered twice fails here.
    EXPECT_TRUE(listed.emplace(name, type).second) << name;
  }
  EXPECT_EQ(reader.next(), std::nullopt);  // the end stays the end
  return listed;
}

TEST(DirectoryWalk, ListsEveryEntryWithItsTypeThroughOneReader) {
  const test::TempDir dir;
  dir.mkdir("tree/sub");
  dir.mkdir("tree/.hidden");
  dir.write("tree/file", "x");
  // One link leads to a directory and one to nothing. Both must be listed as symlink, since the
  // type is that of the entry and not of its target.
  fs::create_symlink(dir.path("tree/sub"), dir.path("tree/link"));
  fs::create_symlink(dir.path("nowhere"), dir.path("tree/dangling"));
  ASSERT_EQ(::mkfifo(dir.path("tree/fifo").c_str(), 0600), 0);
  const std::string big = dir.mkdir("big");
  for (int index = 0; index < 3000; ++index) dir.write("big/entry-with-a-long-name-" + std::to_string(index), "");

  // One reader for all three listings: the large one takes several reads, and nothing of it is left
  // over for the small one that follows.
  DirectoryReader reader;
  const auto first = listAll(reader, dir.path("tree"));
  EXPECT_EQ(listAll(reader, big).size(), 3000U);
  EXPECT_EQ(listAll(reader, dir.path("tree")), first);
  EXPECT_EQ(first, (std::map<std::string, EntryType>{{".hidden", EntryType::directory},
                                                     {"dangling", EntryType::symlink},
                                                     {"fifo", EntryType::other},
                                                     {"file", EntryType::other},
                                                     {"link", EntryType::symlink},
                                                     {"sub", EntryType::directory}}));
  // The entries "." and ".." are left out, so an empty directory gives an empty map.
  EXPECT_TRUE(listAll(reader, dir.path("tree/sub")).empty());
}

TEST(DirectoryWalk, OpensBelowAnAncestorWithoutFollowingAnyLink) {
  const test::TempDir dir;
  dir.mkdir("real/child/grandchild");
  dir.write("real/file", "x");
  fs::create_symlink(dir.path("real/child"), dir.path("real/link"));
  fs::create_symlink("/", dir.path("real/child/up"));

  const std::string base = dir.path("real");
  const OpenedDirectory parent = openDirectoryForWalk(base);
  // Takes the full path together with the length of its base part: the part after base.size() is
  // what gets opened from the parent descriptor, while error messages can still name the whole
  // path. For a base "/t/real" of 7 bytes and the path "/t/real/link", that part is "/link".
  const auto beneath = [&](const std::string& relative) {
    const std::string path = base + "/" + relative;
    return openDirectoryBeneath(parent.fd.get(), path, base.size());
  };
  const BeneathDirectory grandchild = beneath("child/grandchild");
  // The place is known here; in the fallback test below, where openat2 fails, it is unknown.
  EXPECT_EQ(grandchild.place, MountPlace::baseMount);
  struct stat info {};
  ASSERT_EQ(::stat(dir.path("real/child/grandchild").c_str(), &info), 0);
  EXPECT_EQ(identityOf(grandchild.fd.get(), "grandchild"),
            (DirectoryIdentity{.device = info.st_dev, .inode = info.st_ino}));
  EXPECT_EQ(openDirectoryForWalk(dir.path("real/child/grandchild")).identity,
            (DirectoryIdentity{.device = info.st_dev, .inode = info.st_ino}));

  // A link is refused wherever it stands: last (ENOTDIR when O_DIRECTORY meets the link itself), on the
  // way, or pointing out of the base.
  const std::set<int> refusedLink = {ENOTDIR, ELOOP};
  EXPECT_TRUE(refusedLink.contains(systemErrorOf([&] { beneath("link"); })));
  // With a link on the way the errno is definite, because O_DIRECTORY concerns only the last
  // component. The fallback below reports ENOTDIR for the same case.
  EXPECT_EQ(systemErrorOf([&] { beneath("link/grandchild"); }), ELOOP);
  EXPECT_TRUE(refusedLink.contains(systemErrorOf([&] { beneath("child/up"); })));
  EXPECT_EQ(systemErrorOf([&] { beneath("file"); }), ENOTDIR);
  EXPECT_EQ(systemErrorOf([&] { beneath("missing"); }), ENOENT);
  try {
    beneath("child/missing");
    // Reached only if nothing was thrown. It records a failure but does not end the test.
    ADD_FAILURE() << "opened a missing directory";
  } catch (const std::system_error& error) {
    // The message must carry the full path, although the open itself was relative to a descriptor.
    EXPECT_EQ(std::string(error.what()), "open '" + base + "/child/missing': No such file or directory");
  }

  // The same by absolute path, for a walk's root.
  EXPECT_TRUE(refusedLink.contains(systemErrorOf([&] { openDirectoryForWalk(dir.path("real/link")); })));
  EXPECT_EQ(systemErrorOf([&] { openDirectoryForWalk(dir.path("real/file")); }), ENOTDIR);
  EXPECT_EQ(systemErrorOf([&] { entryTypeAt(parent.fd.get(), "missing", "missing"); }), ENOENT);
  try {
    openDirectoryForWalk(dir.path("missing"));
    ADD_FAILURE() << "opened a missing directory";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()), "open '" + dir.path("missing") + "': No such file or directory");
  }
}

TEST(DirectoryWalk, OpensBelowAnAncestorPastTheLongestPathTheKernelTakes) {
  const test::TempDir dir;
  // 40 levels of 200-byte names: about twice PATH_MAX (4096 bytes), made level by level with mkdirat.
  const std::string name(200, 'n');
  std::string relative;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Each level is made and opened relative to the one above, since a single call with the whole
  // path would fail with ENAMETOOLONG. The parent is closed before going on, so no descriptors
  // pile up.
  for (int level = 0; level < 40; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    relative += (relative.empty() ? "" : "/") + name;
  }
  // The link points to its own directory, so "up/up" would lead back to the deepest level if links
  // were followed. ELOOP below therefore comes from the refusal, not from a missing target.
  ASSERT_EQ(::symlinkat(".", fd, "up"), 0);
  struct stat info {};
  // The identity is taken through the descriptor, as stat can't take a path this long.
  ASSERT_EQ(::fstat(fd, &info), 0);
  ::close(fd);
  // 40 names of 200 bytes and 39 slashes make 8039 bytes, above the required 6144. This makes sure
  // that the long form is really exercised.
  ASSERT_GT(relative.size(), std::size_t{PATH_MAX} + PATH_MAX / 2);

  const OpenedDirectory base = openDirectoryForWalk(dir.path());
  const std::string path = dir.path(relative);
  const BeneathDirectory deepest = openDirectoryBeneath(base.fd.get(), path, dir.path().size());
  EXPECT_EQ(deepest.place, MountPlace::baseMount);
  EXPECT_EQ(identityOf(deepest.fd.get(), "deepest"), (DirectoryIdentity{.device = info.st_dev, .inode = info.st_ino}));
  // A link on the way is refused in the long form too.
  EXPECT_EQ(systemErrorOf([&] { openDirectoryBeneath(base.fd.get(), path + "/up/up", dir.path().size()); }), ELOOP);
}

TEST(DirectoryWalk, OpensBelowAnAncestorWithoutOpenat2AsSafely) {
  const test::TempDir dir;
  dir.mkdir("real/child/grandchild");
  fs::create_symlink(dir.path("real/child"), dir.path("real/link"));
  const std::string base = dir.path("real");
  // The first callback prepares the child and the second does the checks; its return value arrives
  // here as the status. Assertions would be recorded in the child alone, so each failed step
  // returns its own number from 1 to 4 instead.
  const int status = test::runForked(
      [] {
        // A kernel before 5.6, or a sandbox that filters the call: openat2 answers ENOSYS.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        // The program loads the system call number and compares it with openat2. On a match it
        // goes on to the ENOSYS return, otherwise it skips one instruction to the one that allows
        // the call.
        const sock_fprog program{.len = sizeof filter / sizeof filter[0], .filter = filter};
        // Without no_new_privs the kernel refuses a filter from an unprivileged process, so this
        // call has to come first.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
          ::_exit(77);
        }
      },
      [&] {
        const OpenedDirectory opened = openDirectoryForWalk(base);
        const BeneathDirectory grandchild =
            openDirectoryBeneath(opened.fd.get(), base + "/child/grandchild", base.size());
        if (grandchild.place != MountPlace::unknown) return 1;
        struct stat info {};
        if (::stat((base + "/child/grandchild").c_str(), &info) != 0) return 2;
        if (identityOf(grandchild.fd.get(), "") != DirectoryIdentity{.device = info.st_dev, .inode = info.st_ino}) {
          return 3;
        }
        const int onTheWay =
            systemErrorOf([&] { openDirectoryBeneath(opened.fd.get(), base + "/link/grandchild", base.size()); });
        const int last = systemErrorOf([&] { openDirectoryBeneath(opened.fd.get(), base + "/link", base.size()); });
        // A link on the way must give ENOTDIR here; a link in last place may give either errno, as
        // in the test with openat2.
        return onTheWay == ENOTDIR && (last == ENOTDIR || last == ELOOP) ? 0 : 4;
      });
  // 77 means that the filter could not be installed, which says nothing about the code under test,
  // so the test is skipped.
  if (status == 77) GTEST_SKIP() << "no seccomp filter could be installed";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vell
