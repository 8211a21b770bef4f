/*
 * Moves real files into trash folders and checks where the item lands, what its info file says and
 * what remains after a failure. TrashTest keeps the items and the home trash below one temporary
 * folder, so a move stays on one file system. VolumeTrashTest puts the home trash on /dev/shm,
 * which forces the fallback to a trash at the item's mount point. Failure cases compare the errno,
 * then confirm that the item is still in place and that no info file was left behind.
 */
#include "core/platform/trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <system_error>
#include <vector>

#include "core/platform/files.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;

// Sorted, because directory_iterator gives no fixed order. It throws for a directory that doesn't
// exist, so a check that the result is empty also proves that the directory is there.
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class TrashTest : public testing::Test {
 protected:
  // The home trash lies in the test's own directory; no real home, user data or environment is used.
  [[nodiscard]] Trash trash() const {
    // Each call builds a new object, so a test that moves two items shows that names are kept
    // apart by what is on disk and not by state held in memory.
    return Trash({.home = dir.path("home"), .dataHome = "", .userId = effectiveUserId(), .mountPointOf = {}});
  }
  [[nodiscard]] std::string homeTrash() const { return dir.path("home/.local/share/Trash"); }

  const test::TempDir dir;
};

TEST_F(TrashTest, AFileInASubdirectoryMovesAloneWithItsInfo) {
  dir.write("work/sub/a.txt", "A");
  dir.write("work/sub/b.txt", "B");
  const TrashedItem moved = trash().moveToTrash(dir.path("work/sub/a.txt"));

  EXPECT_EQ(moved.path, homeTrash() + "/files/a.txt");
  EXPECT_EQ(moved.infoPath, homeTrash() + "/info/a.txt.trashinfo");
  EXPECT_EQ(test::readFile(moved.path), "A");
  EXPECT_FALSE(pathExists(dir.path("work/sub/a.txt")));
  EXPECT_EQ(dir.read("work/sub/b.txt"), "B");
  const std::string info = test::readFile(moved.infoPath);
  // regex_match has to cover the whole text, so an additional line or a missing final line feed
  // fails as well.
  EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" + dir.path("work/sub/a.txt") +
                                                "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  EXPECT_EQ(attributesNoFollow(moved.infoPath).permissions, 0600U);
  for (const auto* made : {"", "/files", "/info"}) {
    EXPECT_EQ(attributesNoFollow(homeTrash() + made).permissions, 0700U) << made;
  }
}

TEST_F(TrashTest, PathsArePercentEncodedAndXdgDataHomeWinsWhenAbsolute) {
  // The space and the percent sign are encoded in the info file alone (a%20b%25.txt); the entry in
  // files/ keeps its raw name.
  dir.write("w/a b%.txt", "x");
  // The first two bytes are one UTF-8 character. Encoding goes byte by byte, giving %C3%A9, and
  // "#" and "?" become %23 and %3F.
  dir.write("w/\xc3\xa9#?.txt", "y");
  const Trash inData(
      {.home = dir.path("home"), .dataHome = dir.path("data"), .userId = effectiveUserId(), .mountPointOf = {}});
  const TrashedItem first = inData.moveToTrash(dir.path("w/a b%.txt"));
  EXPECT_EQ(first.path, dir.path("data/Trash/files/a b%.txt"));
  EXPECT_NE(test::readFile(first.infoPath).find("\nPath=" + dir.path("w/a%20b%25.txt") + "\n"), std::string::npos);

  // A relative data folder is passed over, and the item goes to the trash below home.
  const Trash relativeData(
      {.home = dir.path("home"), .dataHome = "data", .userId = effectiveUserId(), .mountPointOf = {}});
  const TrashedItem second = relativeData.moveToTrash(dir.path("w/\xc3\xa9#?.txt"));
  EXPECT_EQ(second.path, homeTrash() + "/files/\xc3\xa9#?.txt");
  EXPECT_NE(test::readFile(second.infoPath).find("/w/%C3%A9%23%3F.txt\n"), std::string::npos);
}

TEST_F(TrashTest, OneNameTwiceKeepsBoth) {
  dir.write("w/a.txt", "first");
  trash().moveToTrash(dir.path("w/a.txt"));
  dir.write("w/a.txt", "second");
  // An orphaned entry in files/ without its info file takes a name too.
  dir.write("home/.local/share/Trash/files/a.txt.2", "orphan");
  // a.txt is taken by the first item and a.txt.2 by the orphan, so the next free name is a.txt.3.
  // Looking at info files alone would pick a.txt.2 and collide with the orphan.
  const TrashedItem again = trash().moveToTrash(dir.path("w/a.txt"));
  EXPECT_EQ(again.path, homeTrash() + "/files/a.txt.3");
  EXPECT_EQ(test::readFile(again.path), "second");
  EXPECT_EQ(entries(homeTrash() + "/files"), (std::vector<std::string>{"a.txt", "a.txt.2", "a.txt.3"}));
  // No a.txt.2.trashinfo may remain from trying the name that the orphan holds.
  EXPECT_EQ(entries(homeTrash() + "/info"), (std::vector<std::string>{"a.txt.3.trashinfo", "a.txt.trashinfo"}));
  EXPECT_EQ(test::readFile(homeTrash() + "/files/a.txt"), "first");
}

TEST_F(TrashTest, ALinkMovesAsALinkAndItsTargetStays) {
  dir.write("outside/keep", "k");
  dir.mkdir("w");
  ASSERT_EQ(::symlink(dir.path("outside").c_str(), dir.path("w/link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("w").c_str(), dir.path("w-link").c_str()), 0);
  // Trailing slashes name the item, not what a link points to.
  const TrashedItem moved = trash().moveToTrash(dir.path("w-link/link/"));
  EXPECT_EQ(attributesNoFollow(moved.path).kind, FileKind::symlink);
  EXPECT_EQ(linkTarget(moved.path), dir.path("outside"));
  EXPECT_EQ(dir.read("outside/keep"), "k");
  EXPECT_EQ(attributesNoFollow(dir.path("w/link")).kind, FileKind::missing);
  // Links in the parent path are resolved (w-link becomes w), while the last component stays the
  // link itself.
  EXPECT_NE(test::readFile(moved.infoPath).find("\nPath=" + dir.path("w/link") + "\n"), std::string::npos);
}

TEST_F(TrashTest, AnUnusableHomeTrashLeavesTheItemInPlaceAndNoInfoFile) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    int error;
  };
  const std::string trashPath = homeTrash();
  const Case cases[] = {
      {"files is a regular file",
       [&] {
         dir.mkdir("home/.local/share/Trash/info");
         dir.write("home/.local/share/Trash/files", "not a directory");
       },
       ENOTDIR},
      {"the trash is a link",
       [&] {
         dir.mkdir("elsewhere/files");
         dir.mkdir("elsewhere/info");
         dir.mkdir("home/.local/share");
         // ASSERT_EQ returns from this lambda only; the loop below still goes on to the move.
         ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), trashPath.c_str()), 0);
       },
       ENOTDIR},  // O_NOFOLLOW|O_DIRECTORY on a link
      {"info belongs to someone else",
       [&] {
         dir.mkdir("home/.local/share/Trash/files");
         dir.mkdir("home/.local/share/Trash/info");
         // A group of -1 leaves the group unchanged, so just the owner differs.
         ASSERT_EQ(::chown((trashPath + "/info").c_str(), effectiveUserId() + 1, static_cast<gid_t>(-1)), 0);
       },
       EPERM},
  };
  for (const auto& c : cases) {
    if (c.error == EPERM && effectiveUserId() != 0) continue;  // only root can give a directory away
    SCOPED_TRACE(c.name);
    // Each case starts without the previous one's layout. Either folder may be absent at this
    // point, as elsewhere is in the first round.
    removeTree(dir.path("home"));
    removeTree(dir.path("elsewhere"));
    c.spoil();
    const std::string item = dir.write("w/item.txt", "stay");
    EXPECT_EQ(test::systemErrorOf([&] { trash().moveToTrash(item); }), c.error);
    EXPECT_EQ(dir.read("w/item.txt"), "stay");
    // The second suffix matters when the trash is a link: the kernel follows it to elsewhere, ".."
    // leads to the test's folder, and elsewhere/info is reached. With a real trash directory the
    // same text names nothing, hence the is_directory check.
    for (const auto* info : {"/info", "/../elsewhere/info"}) {
      if (fs::is_directory(trashPath + info)) {
        EXPECT_TRUE(entries(trashPath + info).empty()) << info;
      }
    }
  }
}

TEST_F(TrashTest, BadItemsAreRefused) {
  EXPECT_EQ(test::systemErrorOf([&] { trash().moveToTrash(dir.path("absent")); }), ENOENT);
  EXPECT_EQ(test::systemErrorOf([&] { trash().moveToTrash("/"); }), EINVAL);
  // No folder w is made in this test, and the expected error is still EINVAL rather than ENOENT.
  EXPECT_EQ(test::systemErrorOf([&] { trash().moveToTrash(dir.path("w/..")); }), EINVAL);
  // A NUL byte must not cut the path short to an item that exists.
  const std::string kept = dir.write("kept", "k");
  EXPECT_EQ(test::systemErrorOf([&] { trash().moveToTrash(kept + std::string(1, '\0') + "x"); }), EINVAL);
  EXPECT_EQ(dir.read("kept"), "k");
  // A directory cannot go into a trash that lies inside it; nothing is left behind.
  dir.write("home/notes", "n");
  EXPECT_EQ(test::systemErrorOf([&] { trash().moveToTrash(dir.path("home")); }), EINVAL);
  // The info directory has to exist here, or entries would throw; the refused move may leave the
  // directory but no file in it.
  EXPECT_TRUE(entries(homeTrash() + "/info").empty());
}

TEST(TrashMountPoints, TheNearestAncestorOnTheSameMount) {
  EXPECT_EQ(findMountPoint("/"), "/");
  EXPECT_EQ(findMountPoint("/proc/self"), "/proc");
  // Missing directories are climbed past until an existing ancestor is found.
  EXPECT_EQ(findMountPoint("/proc/no/such/directory"), "/proc");
  // In some environments /dev/shm is missing or not a mount of its own, so the check depends on
  // that.
  if (fs::is_directory("/dev/shm") && findMountPoint("/dev/shm") == "/dev/shm") {
    EXPECT_EQ(findMountPoint("/dev/shm/."), "/dev/shm");
  }
}

// Items on another file system than the home trash: the home trash lies on /dev/shm, the items in the
// test's directory, which the injected finder names as their mount point.
class VolumeTrashTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    std::string pattern = "/dev/shm/vell-trash-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    // Stored before the device check: TearDown runs after a skip too, and removes the folder
    // through this member. If mkdtemp failed, home_ stays empty and nothing is removed.
    home_ = pattern;
    struct stat here {};
    struct stat there {};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat(home_.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
      GTEST_SKIP() << "/dev/shm is not a file system of its own";
    }
  }
  void TearDown() override {
    if (!home_.empty()) removeTree(home_);
  }

  [[nodiscard]] Trash trash() const {
    return Trash(
        {.home = home_, .dataHome = "", .userId = effectiveUserId(), .mountPointOf = [this](const std::string&) {
           // Naming the test's folder as the mount point, whatever the path asked for, keeps the
           // volume trash inside that folder. The lambda holds this, so the Trash must not outlive
           // the fixture.
           return dir.path();
         }});
  }

  const test::TempDir dir;
  std::string home_;
};

TEST_F(VolumeTrashTest, TheMountPointsTrashTakesTheItemWithARelativePath) {
  const std::string uid = std::to_string(effectiveUserId());
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string trash;
  };
  // The shared .Trash is used just when it is a real directory with the sticky bit, and then
  // through a subfolder per user. Otherwise the trash is .Trash-<uid> beside it.
  const Case cases[] = {
      {"no .Trash", [] {}, ".Trash-" + uid},
      {"a sticky .Trash",
       [&] {
         dir.mkdir(".Trash");
         ::chmod(dir.path(".Trash").c_str(), 01777);
       },
       ".Trash/" + uid},
      {".Trash without the sticky bit", [&] { dir.mkdir(".Trash"); }, ".Trash-" + uid},
      {".Trash as a link to a sticky directory",
       [&] {
         dir.mkdir("shared");
         ::chmod(dir.path("shared").c_str(), 01777);
         ASSERT_EQ(::symlink(dir.path("shared").c_str(), dir.path(".Trash").c_str()), 0);
       },
       ".Trash-" + uid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's folders would otherwise decide which trash is chosen now.
    for (const std::string& name : {std::string(".Trash"), ".Trash-" + uid, std::string("shared")}) {
      removeTree(dir.path(name));
    }
    c.prepare();
    dir.write("w/a b.txt", "x");
    const TrashedItem moved = trash().moveToTrash(dir.path("w/a b.txt"));
    EXPECT_EQ(moved.path, dir.path(c.trash + "/files/a b.txt"));
    // In a volume trash the path is relative to the mount point: w/a%20b.txt, without the test
    // folder's path in front.
    EXPECT_NE(test::readFile(moved.infoPath).find("\nPath=w/a%20b.txt\n"), std::string::npos);
    EXPECT_EQ(attributesNoFollow(dir.path(c.trash)).permissions, 0700U);
    // The sticky directory behind the link must get no per-user folder.
    if (fs::is_directory(dir.path("shared"))) {
      EXPECT_TRUE(entries(dir.path("shared")).empty());
    }
    EXPECT_TRUE(entries(home_ + "/.local/share/Trash/info").empty()) << "the home trash's info file is removed";
  }
}

TEST_F(VolumeTrashTest, NoUsableVolumeTrashLeavesTheItemInPlace) {
  const std::string uid = std::to_string(effectiveUserId());
  dir.mkdir(".Trash-" + uid);
  ::chmod(dir.path(".Trash-" + uid).c_str(), 0755);  // not private
  const std::string item = dir.write("w/item", "stay");
  EXPECT_EQ(test::systemErrorOf([&] { trash().moveToTrash(item); }), EPERM);
  EXPECT_EQ(dir.read("w/item"), "stay");
  EXPECT_TRUE(entries(home_ + "/.local/share/Trash/info").empty());

  // A finder that names no ancestor of the item: no trash is guessed.
  const Trash lost({.home = home_, .dataHome = "", .userId = effectiveUserId(), .mountPointOf = [](const auto&) {
                      return std::string("/nowhere");
                    }});
  // /nowhere is no ancestor of the item, so the move ends with the cross-device error.
  EXPECT_EQ(test::systemErrorOf([&] { lost.moveToTrash(item); }), EXDEV);
  EXPECT_EQ(dir.read("w/item"), "stay");
}

}  // namespace
}  // namespace vell
