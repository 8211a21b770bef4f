// Ref and path validators, content fingerprints, path collisions and the volume's case sensitivity.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/git/git_core.hpp"
#include "core/model/error.hpp"
#include "core/platform/volume.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using detail::CaseSensitivity;
using test::TempDir;
using test::vellErrorText;

// The SHA-256 digest of no bytes at all, in lower-case hexadecimal.
constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The same for the six bytes "hello\n"; the final newline is part of what is hashed.
constexpr std::string_view kHelloDigest = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";

TEST(ValidateRefTest, AcceptsOnlyFullRefNames) {
  // The check is looser than Git's own ref rules: "refs/" passes with nothing after it, and so do
  // names that hold a space or "..".
  for (const std::string name : {"refs/heads/main", "refs/", "refs/remotes/origin/a b", "refs/tags/v1..2"}) {
    EXPECT_EQ(vellErrorText([&] { detail::validateRef(name); }), "<no error>") << name;
  }
  // The strings are built explicitly because the last one holds a NUL. Its length 14 counts the 11
  // bytes of "refs/heads/" plus "a", NUL and "b"; without the length the literal would end at the
  // NUL and leave the ordinary name "refs/heads/a".
  for (const std::string& name :
       {std::string("main"), std::string("HEAD"), std::string(""), std::string("refs"), std::string("/refs/heads/x"),
        std::string("refs/heads/a\nb"), std::string("refs/heads/a\0b", 14)}) {
    EXPECT_EQ(vellErrorText([&] { detail::validateRef(name); }), "引用名称无效，请刷新分支列表。") << name;
  }
}

TEST(ValidatePathTest, AcceptsOnlySafeRelativePaths) {
  // A component is refused when it is exactly "..", so "...", "..a" and "a.." pass, as do "." and
  // empty components after the first. The lone byte E4 is not valid UTF-8: a path need not be
  // readable text to be accepted.
  for (const std::string path : {"a", "a/...", "a//b", "./a", "a/./b", "dir/", "..a", "a..", ".", "a/b c/\xE4"}) {
    EXPECT_EQ(vellErrorText([&] { detail::validatePath(path); }), "<no error>") << path;
  }
  // ".." is refused wherever it stands, even in "a/../b", which would stay inside the root. The
  // explicit length 3 keeps the NUL and the "b" after it in the last string.
  for (const std::string& path :
       {std::string(""), std::string("/etc"), std::string("/"), std::string(".."), std::string("../a"),
        std::string("a/../b"), std::string("a/.."), std::string("a//..//b"), std::string("a\0b", 3)}) {
    EXPECT_EQ(vellErrorText([&] { detail::validatePath(path); }), "文件路径无效。") << path;
  }
}

TEST(ObjectIdTest, FortyOrSixtyFourHexadecimalDigits) {
  const std::string lower40(40, 'a');
  const std::string upper64(64, 'F');
  // Forty characters with the one upper-case digit at the very end, so a lower-case check that
  // stopped early would miss it.
  const std::string mixed = std::string(39, '0') + "B";
  EXPECT_TRUE(detail::isObjectId(lower40));
  EXPECT_TRUE(detail::isObjectId(upper64));
  EXPECT_TRUE(detail::isObjectId(lower40, detail::HexCase::lower));
  EXPECT_FALSE(detail::isObjectId(upper64, detail::HexCase::lower));
  EXPECT_FALSE(detail::isObjectId(mixed, detail::HexCase::lower));
  // The last two strings are 40 bytes long, so length cannot be what refuses them: "g" lies just
  // past "f", and U+FF11, a full-width digit one, takes three bytes in UTF-8 (37 + 3).
  for (const std::string& text : {std::string(39, 'a'), std::string(41, 'a'), std::string(63, '1'), std::string(),
                                  std::string(39, 'a') + "g", std::string(37, 'a') + "\uFF11"}) {
    EXPECT_FALSE(detail::isObjectId(text)) << text;
  }
}

// Keeps the root one level below the temporary directory, so a test can put files beside the root
// and try to reach them through links.
class FingerprintTest : public testing::Test {
 protected:
  std::string fingerprint(const std::string& path, std::stop_token token = {}) const {
    return detail::contentFingerprint(root, path, std::move(token));
  }
  std::string fingerprintError(const std::string& path) const {
    return vellErrorText([&] { fingerprint(path); });
  }

  TempDir dir;
  // Uses dir in its initialiser, so it must stay declared after it: members are initialised in
  // declaration order.
  std::string root = dir.mkdir("root");
};

TEST_F(FingerprintTest, MissingItems) {
  dir.write("root/file", "x");
  EXPECT_EQ(fingerprint("absent"), "missing");
  EXPECT_EQ(fingerprint("no/such/dir/file"), "missing");
  // The parent here is a regular file, so looking below it fails with a different error than an
  // absent name does.
  EXPECT_EQ(fingerprint("file/below"), "missing");  // ENOTDIR counts as missing
}

TEST_F(FingerprintTest, RegularFilesDigestPermissionsAndBytes) {
  const std::string file = dir.write("root/hello", "hello\n");
  ::chmod(file.c_str(), 0644);
  // The number before the colon is the permission bits in decimal: 0644 is 6*64 + 4*8 + 4 = 420.
  // The mode is set by hand because that of a new file depends on the umask.
  EXPECT_EQ(fingerprint("hello"), "420:" + std::string(kHelloDigest));
  ::chmod(file.c_str(), 0755);
  // 0755 is 7*64 + 5*8 + 5 = 493. The bytes are the same, so the digest stays.
  EXPECT_EQ(fingerprint("hello"), "493:" + std::string(kHelloDigest));
  ::chmod(file.c_str(), 04750);  // set-user-id is a permission bit too
  // 04750 is 4*512 + 7*64 + 5*8 = 2536.
  EXPECT_EQ(fingerprint("hello").substr(0, 5), "2536:");

  const std::string empty = dir.write("root/sub/empty", "");
  ::chmod(empty.c_str(), 0600);
  EXPECT_EQ(fingerprint("sub/empty"), "384:" + std::string(kEmptyDigest));
  // Spellings of one path give one fingerprint.
  EXPECT_EQ(fingerprint("./sub//empty"), fingerprint("sub/empty"));

  const std::string before = fingerprint("hello");
  // Six bytes again, and the mode is set back afterwards because a write can clear the set-user-id
  // bit. With size and mode equal, the digest has to make the difference.
  dir.write("root/hello", "hello!");
  ::chmod(file.c_str(), 04750);
  EXPECT_NE(fingerprint("hello"), before);
}

TEST_F(FingerprintTest, LargeFileIsHashedWhole) {
  // Two and a half blocks: the digest must cover every block, not only the first.
  std::string content(5 * 512 * 1024, 'a');
  // The two versions differ in their last byte alone, which lies in the final half block.
  content.back() = 'b';
  const std::string file = dir.write("root/large", content);
  ::chmod(file.c_str(), 0644);
  const std::string first = fingerprint("large");
  content.back() = 'c';
  dir.write("root/large", content);
  EXPECT_NE(fingerprint("large"), first);
  // Four characters for "420:" and 64 for the digest.
  EXPECT_EQ(first.size(), 4U + 64U);
}

TEST_F(FingerprintTest, SymbolicLinksAreNeverFollowed) {
  dir.mkdir("root/target-dir");
  fs::create_symlink("target-dir", root + "/to-dir");
  // The target text is reported as stored, so it may be missing, absolute or lead out of the root.
  fs::create_symlink("../../nowhere", root + "/dangling");
  fs::create_symlink("/etc/passwd", root + "/absolute");
  EXPECT_EQ(fingerprint("to-dir"), "symlink:target-dir");
  // A trailing slash normally makes the system resolve a link to its directory; the link must be
  // described all the same.
  EXPECT_EQ(fingerprint("to-dir/"), "symlink:target-dir");
  EXPECT_EQ(fingerprint("dangling"), "symlink:../../nowhere");
  EXPECT_EQ(fingerprint("absolute"), "symlink:/etc/passwd");
}

TEST_F(FingerprintTest, DirectoriesAndSpecialFilesAreRefused) {
  dir.mkdir("root/sub/inner");
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
  EXPECT_EQ(fingerprintError("sub"), "sub 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。");
  EXPECT_EQ(fingerprintError("sub/inner/"),
            "sub/inner/ 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。");
  // "." passes validatePath, so it is the file type that refuses the root itself.
  EXPECT_EQ(fingerprintError("."), ". 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。");
  // A FIFO is refused before it is opened, so nothing waits for a writer.
  EXPECT_EQ(fingerprintError("fifo"), "fifo 是目录、子模块或特殊文件，无法安全自动处理；请先用 Git 手动保存其中改动。");
}

TEST_F(FingerprintTest, ParentDirectoriesMustStayInsideTheRoot) {
  dir.write("outside/secret", "s");
  dir.write("root/real/file", "f");
  fs::create_directory_symlink(dir.path("outside"), root + "/escape");
  fs::create_directory_symlink("real", root + "/inside");
  // Points at the directory that holds the root, so a path through it can leave the root or come
  // back into it.
  fs::create_directory_symlink(dir.path(""), root + "/up");
  dir.write("root2/file", "f");  // shares the root's name as a text prefix
  fs::create_directory_symlink(dir.path("root2"), root + "/sibling");
  // What is judged is where the parent directory really lies, after its links are resolved; the
  // text of the path looks harmless here.
  EXPECT_EQ(fingerprintError("escape/secret"), "路径的父目录已指向工作树之外：escape/secret。请手动检查。");
  EXPECT_EQ(fingerprintError("up/outside/secret"), "路径的父目录已指向工作树之外：up/outside/secret。请手动检查。");
  EXPECT_EQ(fingerprintError("sibling/file"), "路径的父目录已指向工作树之外：sibling/file。请手动检查。");
  EXPECT_EQ(fingerprint("inside/file"), fingerprint("real/file"));
  // Leaves the root through "up" and returns through "root". The resolved parent is inside, so the
  // detour does not matter.
  EXPECT_EQ(fingerprint("up/root/real/file"), fingerprint("real/file"));
  // The final component may be a link to the outside: it is described, not followed.
  EXPECT_EQ(fingerprint("escape"), "symlink:" + dir.path("outside"));
  // A root spelled with a trailing "/" is the same root.
  dir.write("root/top", "t");
  EXPECT_EQ(detail::contentFingerprint(root + "/", "top", {}), fingerprint("top"));
  EXPECT_EQ(detail::contentFingerprint(root + "/", "real/file", {}), fingerprint("real/file"));
  EXPECT_EQ(detail::contentFingerprint(root + "//", "absent", {}), "missing");
  EXPECT_EQ(vellErrorText([&] { detail::contentFingerprint(root + "/", "escape/secret", {}); }),
            "路径的父目录已指向工作树之外：escape/secret。请手动检查。");
  // The message is that of validatePath: the text of the path is refused before any link is
  // considered.
  EXPECT_EQ(fingerprintError("../outside/secret"), "文件路径无效。");
  EXPECT_EQ(fingerprintError("/etc/passwd"), "文件路径无效。");
}

TEST_F(FingerprintTest, ContainmentResolvesTheRootsLinksToo) {
  dir.write("root/real/file", "f");
  fs::create_directory_symlink(root, dir.path("root-link"));
  // The target is not created in this test, so the link dangles. A path through it must still be
  // refused.
  fs::create_directory_symlink(dir.path("outside"), root + "/escape");
  const std::string viaLink = dir.path("root-link");
  // The location is given below the resolved root, not below the link that was passed in.
  EXPECT_EQ(detail::tryContainedLocation(viaLink, "real/file"), root + "/real/file");
  EXPECT_EQ(detail::tryContainedLocation(viaLink, "real/"), root + "/real");
  // Nothing named "top" exists: containment is decided without the file having to be there.
  EXPECT_EQ(detail::tryContainedLocation(root, "top"), root + "/top");
  EXPECT_EQ(detail::tryContainedLocation(viaLink, "escape/secret"), std::nullopt);
  EXPECT_EQ(detail::contentFingerprint(viaLink, "real/file", {}), fingerprint("real/file"));
}

int openDescriptors() {
  int count = 0;
  // The iterator holds a descriptor of its own while it counts. That adds the same one to both
  // counts, so comparing them still works.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(FingerprintTest, CancellationBetweenBlocksClosesTheFile) {
  // At 3 MiB the file spans several blocks. The stop is requested before the call, so reading must
  // end early, by an exception that still has to release the descriptor.
  dir.write("root/large", std::string(3 * 1024 * 1024, 'x'));
  std::stop_source stop;
  stop.request_stop();
  const int before = openDescriptors();
  EXPECT_THROW(fingerprint("large", stop.get_token()), CancellationError);
  EXPECT_EQ(openDescriptors(), before);
  // Nothing to read, nothing to cancel.
  dir.write("root/empty", "");
  EXPECT_NO_THROW(fingerprint("empty", stop.get_token()));
}

TEST(PathCollisionTest, Cases) {
  struct Case {
    std::vector<std::string> candidates;
    std::set<std::string> existing;
    CaseSensitivity sensitivity;
    // The first colliding candidate in the order given, spelled as the caller spelled it, or
    // nothing.
    std::optional<std::string> expected;
  };
  const auto insensitive = CaseSensitivity::insensitive;
  const auto sensitive = CaseSensitivity::sensitive;
  // Two paths collide when they are equal or one is a parent of the other, compared by whole
  // components: "a" and "a/b" collide in either role, while "ab" and "a/bc" do not touch "a/b". A
  // trailing slash is ignored, so "a//b" lies below "a/".
  const Case cases[] = {
      {{"README"}, {"readme"}, insensitive, "README"},
      {{"README"}, {"readme"}, sensitive, std::nullopt},
      {{"a"}, {"a/b"}, sensitive, "a"},
      {{"a/b/c"}, {"a/b"}, sensitive, "a/b/c"},
      {{"dir/"}, {"dir"}, sensitive, "dir/"},
      {{"dir"}, {"dir/"}, sensitive, "dir"},
      {{"ab", "a/bc", "b"}, {"a/b"}, sensitive, std::nullopt},
      {{"x", "A/B/c", "a"}, {"a/b"}, insensitive, "A/B/c"},
      {{"x", "a", "a/b"}, {"a/b"}, sensitive, "a"},
      {{}, {"a"}, insensitive, std::nullopt},
      {{"a"}, {}, insensitive, std::nullopt},
      // Full lower-casing: "İ" becomes "i" and a combining dot above, not "i".
      {{"\u0130"}, {"i\u0307"}, insensitive, "\u0130"},
      {{"\u0130"}, {"i"}, insensitive, std::nullopt},
      {{"STRASSE"}, {"strasse"}, insensitive, "STRASSE"},
      // No other normalisation: composition, "." components and repeated separators stay.
      {{"e\u0301"}, {"\u00e9"}, insensitive, std::nullopt},
      {{"./a"}, {"a"}, insensitive, std::nullopt},
      {{"a//b"}, {"a/b"}, insensitive, std::nullopt},
      {{"a//b"}, {"a/"}, sensitive, "a//b"},
  };
  for (const auto& c : cases) {
    // The label needs the guard because one case has no candidates, and front() on an empty vector
    // is undefined.
    EXPECT_EQ(detail::pathCollision(c.candidates, c.existing, c.sensitivity), c.expected)
        << (c.candidates.empty() ? "" : c.candidates.front());
  }
}

TEST(PathCollisionTest, SetFormAndVolumeAnswer) {
  const std::set<std::string> candidates{"b", "c/d"};
  EXPECT_EQ(detail::pathCollision(candidates, {"c"}, CaseSensitivity::sensitive), "c/d");
  EXPECT_EQ(detail::pathCollision(candidates, {"x"}, CaseSensitivity::sensitive), std::nullopt);
  // The type is spelled out because a bare {} would not say whether the set or the vector form is
  // meant.
  EXPECT_EQ(detail::pathCollision(std::set<std::string>{}, {"x"}, CaseSensitivity::sensitive), std::nullopt);

  TempDir dir;
  // The volume's answer decides between the two; either way an exact match collides.
  EXPECT_EQ(detail::pathCollision(std::vector<std::string>{"x/y"}, {"x"}, dir.path()), "x/y");
  // The names differ in case alone, so they collide exactly when the volume folds case. The test
  // therefore holds on both kinds of volume.
  const auto folded = detail::pathCollision(std::vector<std::string>{"README"}, {"readme"}, dir.path());
  EXPECT_EQ(folded.has_value(), detail::volumeCaseSensitivity(dir.path()) == CaseSensitivity::insensitive);
}

TEST(VolumeTest, CaseSensitivity) {
  TempDir dir;
  // A Linux file system that can tell; a path that does not exist cannot, and so counts as folding.
  EXPECT_TRUE(caseSensitiveNames(dir.path()).has_value());
  EXPECT_EQ(caseSensitiveNames(dir.path("missing")), std::nullopt);
  // An unknown answer is taken as insensitive, the stricter choice: it reports a collision such as
  // README with readme that a sensitive volume would allow.
  EXPECT_EQ(detail::volumeCaseSensitivity(dir.path("missing")), CaseSensitivity::insensitive);
}

}  // namespace
}  // namespace vell
