/*
 * Checks the file helpers on a real temporary directory: private directories, atomic replacement,
 * bounded reads, renames, appending and tree removal, along with error texts, hashing and UUIDs.
 * Most helpers work relative to a directory descriptor, and the tests look at the outcome by path
 * to confirm it independently. Failures are expected as system errors, often with an exact errno,
 * except where a read reports a status instead.
 */
#include "core/platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/platform/crypto.hpp"
#include "core/platform/error_text.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

class FilesTest : public testing::Test {
 protected:
  // Some tests declare a local dir that hides this member; they reach the temporary folder through
  // root.
  const test::TempDir dir;
  const std::string root = dir.path();  // canonical: links of the temporary folder resolved
};

TEST_F(FilesTest, PrivateDirectoriesAreExclusiveAndExactly0700) {
  // The value is 0700. A mkdir with mode 0700 alone would give 0000 under it, so the mode must be
  // set in a way that the umask doesn't touch.
  const mode_t previous = umask(0077 ^ 0777);  // a umask that would strip every bit
  PrivateDirectory dir = createPrivateDirectory(root, "vell-test-");
  // The umask belongs to the whole process, so it is restored before the first assertion that
  // could leave the test early.
  umask(previous);
  const std::string name = dir.path.substr(root.size() + 1);
  ASSERT_EQ(name.rfind("vell-test-", 0), 0U);
  // The prefix of 10 characters is followed by 36 more, the length of a UUID in text form.
  EXPECT_EQ(name.size(), std::string("vell-test-").size() + 36);
  const FileAttributes attributes = attributesNoFollow(dir.path);
  EXPECT_EQ(attributes.kind, FileKind::directory);
  EXPECT_EQ(attributes.permissions, 0700U);

  PrivateDirectory inner = createPrivateDirectoryAt(dir, "inner");
  EXPECT_EQ(inner.path, dir.path + "/inner");
  EXPECT_THROW(createPrivateDirectoryAt(dir, "inner"), std::system_error);  // exists already

  UniqueFd file = createFileAt(inner.fd.get(), "data", 0600);
  writeAll(file.get(), "hello", "data");
  // Creation is exclusive: a name already taken is an error, and the file isn't opened or emptied.
  EXPECT_THROW(createFileAt(inner.fd.get(), "data", 0600), std::system_error);
  EXPECT_EQ(attributesNoFollow(inner.path + "/data").permissions, 0600U);
}

TEST_F(FilesTest, MissingParentsOfAPrivateDirectoryAreCreated) {
  const PrivateDirectory dir = createPrivateDirectory(root + "/a/b", "p-");
  EXPECT_EQ(dir.path.rfind(root + "/a/b/p-", 0), 0U);
  EXPECT_EQ(attributesNoFollow(dir.path).permissions, 0700U);
  std::ofstream(root + "/file") << "x";
  // A regular file standing where a parent directory is needed makes the call fail.
  EXPECT_THROW(createPrivateDirectory(root + "/file/sub", "p-"), std::system_error);
}

TEST_F(FilesTest, AtomicWritesReplaceAndLeaveNoTemporaryBehind) {
  PrivateDirectory dir = createPrivateDirectory(root, "w-");
  writeFileAtomicallyAt(dir.fd.get(), "reply.json", "first", 0600);
  writeFileAtomicallyAt(dir.fd.get(), "reply.json", "second", 0600);
  const BoundedRead read = readFileNoFollow(dir.fd.get(), "reply.json", 100);
  EXPECT_EQ(read.status, ReadStatus::ok);
  EXPECT_EQ(read.data, "second");
  int entries = 0;
  for (const char* name : {"reply.json"}) entries += pathExists(dir.path + "/" + name) ? 1 : 0;
  EXPECT_EQ(entries, 1);
  // rmdir refuses a directory that isn't empty. Once reply.json is gone, its success shows that
  // neither write left a temporary file, whatever its name.
  removeTree(dir.path + "/reply.json");
  EXPECT_EQ(rmdir(dir.path.c_str()), 0) << "only reply.json was in the directory";
}

TEST_F(FilesTest, BoundedReadsTellWhatTheyFound) {
  std::ofstream(root + "/ten") << "0123456789";
  ASSERT_EQ(symlink("ten", (root + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);

  // The limit is inclusive: ten bytes fit a limit of 10, while the limit of 9 below makes the same
  // file tooLarge.
  EXPECT_EQ(readFileNoFollow(AT_FDCWD, root + "/ten", 10).data, "0123456789");
  EXPECT_EQ(readFileNoFollow(AT_FDCWD, root + "/ten", 10).attributes.size, 10);
  struct Case {
    std::string path;
    ReadStatus status;
  };
  const Case cases[] = {
      {"ten", ReadStatus::tooLarge}, {"absent", ReadStatus::missing}, {"ten/x", ReadStatus::notDirectory},
      {"link", ReadStatus::symlink}, {"fifo", ReadStatus::other},  // never blocks
      {".", ReadStatus::directory},
  };
  for (const auto& c : cases) {
    const BoundedRead read = readFileNoFollow(AT_FDCWD, root + "/" + c.path, 9);
    EXPECT_EQ(read.status, c.status) << c.path;
    // A refused read hands over no data, not even the first bytes of a file that is too large.
    EXPECT_EQ(read.data, "") << c.path;
  }
}

TEST_F(FilesTest, DescriptorRelativeAttributesAndRenames) {
  const UniqueFd dirFd = openDirectoryNoFollow(root);
  std::ofstream(root + "/file") << "abc";
  ASSERT_EQ(symlink("/nowhere", (root + "/link").c_str()), 0);
  EXPECT_EQ(attributesAt(dirFd.get(), "file").kind, FileKind::regular);
  EXPECT_EQ(attributesAt(dirFd.get(), "file").size, 3);
  EXPECT_EQ(attributesAt(dirFd.get(), "link").kind, FileKind::symlink);
  EXPECT_EQ(attributesAt(dirFd.get(), "absent").kind, FileKind::missing);
  // A path that runs through a regular file counts as missing here, whereas readFileNoFollow tells
  // notDirectory apart.
  EXPECT_EQ(attributesAt(dirFd.get(), "file/below").kind, FileKind::missing);

  // A dangling link moves as a link; a taken name is refused without replacing it.
  renameAt(dirFd.get(), "link", dirFd.get(), "moved");
  EXPECT_EQ(linkTarget(root + "/moved"), "/nowhere");
  std::ofstream(root + "/other") << "keep";
  EXPECT_EQ(test::systemErrorOf([&] { renameAt(dirFd.get(), "file", dirFd.get(), "other", RenameMode::noReplace); }),
            EEXIST);
  EXPECT_EQ(dir.read("other"), "keep");
  // Without noReplace the same rename takes the place of the existing file.
  renameAt(dirFd.get(), "file", dirFd.get(), "other");
  EXPECT_EQ(dir.read("other"), "abc");
  EXPECT_FALSE(pathExists(root + "/file"));

  // A NUL byte would cut a name short to one that exists.
  const std::string cut = std::string("other") + '\0' + "x";
  EXPECT_EQ(test::systemErrorOf([&] { renameAt(dirFd.get(), cut, dirFd.get(), "moved-again"); }), EINVAL);
  EXPECT_EQ(test::systemErrorOf([&] { (void)attributesAt(dirFd.get(), cut); }), EINVAL);
  EXPECT_EQ(test::systemErrorOf([&] { (void)openAppendingAt(dirFd.get(), cut, 0644); }), EINVAL);
  EXPECT_EQ(test::systemErrorOf([&] { (void)readFileNoFollow(dirFd.get(), cut, 10); }), EINVAL);
  // Had the name been cut at the NUL, the rename above would have moved this file away.
  EXPECT_EQ(dir.read("other"), "abc");
}

TEST_F(FilesTest, AppendingOpenReadsFromTheStartAndWritesAtTheEnd) {
  const UniqueFd dirFd = openDirectoryNoFollow(root);
  // A fixed umask makes the mode predictable: 0644 loses nothing to 022.
  const mode_t previous = umask(022);
  {
    const UniqueFd created = openAppendingAt(dirFd.get(), ".gitignore", 0644);
    EXPECT_EQ(attributesOf(created.get()).permissions, 0644U);
  }
  umask(previous);
  // Writing through ofstream empties the existing file but keeps it, so the mode set next belongs
  // to a file that was there before the open.
  std::ofstream(root + "/.gitignore") << "a\n";
  ::chmod((root + "/.gitignore").c_str(), 0600);
  const UniqueFd fd = openAppendingAt(dirFd.get(), ".gitignore", 0644);
  EXPECT_EQ(attributesOf(fd.get()).permissions, 0600U) << "an existing file keeps its mode";
  EXPECT_EQ(readAll(fd.get(), ".gitignore"), "a\n");
  // The position is moved to the start on purpose. Only appending puts "b" after "a" all the same;
  // a plain write would overwrite the first line.
  ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  writeAll(fd.get(), "b\n", ".gitignore");
  EXPECT_EQ(dir.read(".gitignore"), "a\nb\n");

  ASSERT_EQ(symlink(".gitignore", (root + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
  for (const auto& [name, expected] : {std::pair{"link", ELOOP}, std::pair{"dir", EISDIR}}) {
    EXPECT_EQ(test::systemErrorOf([&] { (void)openAppendingAt(dirFd.get(), name, 0644); }), expected) << name;
  }
  // The refused open left the link as it was and did not put a file in its place.
  EXPECT_EQ(linkTarget(root + "/link"), ".gitignore");
  // A FIFO is opened and not refused, so a caller that needs a regular file has to check the kind
  // afterwards.
  const UniqueFd fifo = openAppendingAt(dirFd.get(), "fifo", 0644);  // never blocks
  EXPECT_EQ(attributesOf(fifo.get()).kind, FileKind::other);
}

TEST(ErrorText, SystemDescriptionsInEnglish) {
  EXPECT_EQ(errorDescription(ENOENT), "No such file or directory");
  EXPECT_EQ(errorDescription(ELOOP), "Too many levels of symbolic links");
  // A number the system doesn't know still gives a text, not a failure.
  EXPECT_EQ(errorDescription(99999), "Unknown error 99999");
}

TEST_F(FilesTest, RemovalNeverFollowsALink) {
  const std::string outside = root + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  std::ofstream(outside + "/keep") << "x";
  const std::string tree = root + "/tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
  std::ofstream(tree + "/sub/file") << "x";
  // The link stands one level down, so the removal meets it while descending and not as its own
  // argument.
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);

  removeTree(tree);
  EXPECT_FALSE(pathExists(tree));
  // The link itself is gone with the tree, but what it pointed to is untouched.
  EXPECT_TRUE(pathExists(outside + "/keep"));
  removeTree(tree);  // nothing there: no error
}

TEST(Crypto, Sha256AndUuidForms) {
  Sha256 empty;
  EXPECT_EQ(empty.hexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 abc;
  // Input fed in pieces must give the same digest as "abc" in one go.
  abc.update("a");
  abc.update("bc");
  EXPECT_EQ(abc.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string uuid = randomUuid();
  ASSERT_EQ(uuid.size(), 36U);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // The hyphens of the 8-4-4-4-12 grouping stand at these indexes; the other places hold digits
    // or upper-case A to F, so lower case fails.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(uuid[i], '-');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[i])) || (uuid[i] >= 'A' && uuid[i] <= 'F')) << uuid;
    }
  }
  EXPECT_NE(randomUuid(), uuid);
}

}  // namespace
}  // namespace vell
