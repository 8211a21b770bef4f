// The stash readers on literal git output: the listing, the token lookup and the per-file patch cut.
#include "core/model/stash_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using namespace std::string_literals;
using test::vellErrorText;

const std::string kOid1 = "381037290ff6be334d835c92f3abf6e01d05b4f7";
const std::string kOid2 = std::string(40, 'b');
const std::string kOid64 = std::string(64, 'c');

FileChange plain(std::string path, char32_t letter) {
  return FileChange{.path = std::move(path), .originalPath = std::nullopt, .index = letter, .working = U' '};
}

TEST(StashListTest, ReadsRecordsAndSkipsTheSeparatorAndHalfRecords) {
  // `stash list --format=%H%x00%gd%x00%gs%x00 -z` as git 2.39 prints two stashes.
  const std::string listing = kOid1 + "\0stash@{0}\0On main: m\0\0"s + kOid2 + "\0stash@{1}\0WIP on main: x y\0\0"s;
  EXPECT_EQ(readStashList(listing),
            (std::vector<StashEntry>{{.oid = kOid1, .name = "stash@{0}", .message = "On main: m"},
                                     {.oid = kOid2, .name = "stash@{1}", .message = "WIP on main: x y"}}));
  // A padded object id is trimmed; selector and subject are kept as printed.
  EXPECT_EQ(readStashList(" \n" + kOid1 + "\t\0 stash@{0}\0 m \0"s),
            (std::vector<StashEntry>{{.oid = kOid1, .name = " stash@{0}", .message = " m "}}));
  // Empty pieces before a record are skipped one by one, so a record after stray separators is found.
  EXPECT_EQ(readStashList("\0\0\0"s + kOid2 + "\0stash@{0}\0m\0"s).size(), 1U);
  // A record cut short at the end gives nothing for its missing pieces.
  EXPECT_EQ(readStashList(kOid1 + "\0stash@{0}"s), std::vector<StashEntry>{});
  EXPECT_TRUE(readStashList("").empty());
  EXPECT_TRUE(readStashList("\0\0"s).empty());
}

TEST(StashListTest, TheTokenLookupWantsAnObjectIdBeforeTheMessage) {
  const std::string token = "Vell-checkout-0C4F2D0E-7B1A-4C35-9E0B-2D5C6A7B8C9D";
  // `stash list --format=%H%x00%gs%x00 -z`: the newest stash that carries the token wins.
  EXPECT_EQ(
      findStashWithToken(kOid1 + "\0On main: other\0\0"s + kOid2 + "\0On main: "s + token + " | main\0\0"s, token),
      kOid2);
  EXPECT_EQ(findStashWithToken(" " + kOid64 + "\n\0"s + token + "\0"s, token), kOid64);
  // The piece before the token is 39 characters: no match there; the scan goes on to a later one.
  EXPECT_EQ(findStashWithToken(kOid1.substr(1) + "\0"s + token + "\0\0"s + kOid1 + "\0"s + token + "\0"s, token),
            kOid1);
  EXPECT_EQ(findStashWithToken(kOid1.substr(1) + "\0"s + token + "\0"s, token), std::nullopt);
  EXPECT_EQ(findStashWithToken("", token), std::nullopt);
  EXPECT_EQ(findStashWithToken(token, token), std::nullopt);
}

// `stash show --include-untracked --patch-with-raw -z ...` of a stash with a modified file, a file
// turned into a link and an untracked file, as git 2.39 prints it.
const std::string kTypeChangeStash =
    ":100644 100644 7898192 08ae698 M\0a\0:100644 120000 6178079 2e65efe T\0b\0"
    ":000000 100644 0000000 4ae8ef0 A\0u\0\0"s
    "diff --git a/a b/a\nindex 7898192..08ae698 100644\n--- a/a\n+++ b/a\n@@ -1 +1,2 @@\n a\n+y\n"
    "diff --git a/b b/b\ndeleted file mode 100644\nindex 6178079..0000000\n--- a/b\n+++ /dev/null\n@@ -1 +0,0 @@\n-b\n"
    "diff --git a/b b/b\nnew file mode 120000\nindex 0000000..2e65efe\n--- /dev/null\n+++ b/b\n@@ -0,0 +1 @@\n+a\n"
    "\\ No newline at end of file\n"
    "diff --git a/u b/u\nnew file mode 100644\nindex 0000000..4ae8ef0\n--- /dev/null\n+++ b/u\n@@ -0,0 +1 @@\n+u\n";

TEST(StashFilePatchTest, ATypeChangeHoldsBothOfItsSections) {
  const auto patches = StashFilePatch::parse(kTypeChangeStash);
  ASSERT_EQ(patches.size(), 3U);
  EXPECT_EQ(patches[0].file, plain("a", U'M'));
  EXPECT_EQ(patches[1].file, plain("b", U'T'));
  EXPECT_EQ(patches[2].file, plain("u", U'A'));
  EXPECT_EQ(patches[0].text,
            "diff --git a/a b/a\nindex 7898192..08ae698 100644\n--- a/a\n+++ b/a\n@@ -1 +1,2 @@\n a\n+y\n");
  EXPECT_TRUE(patches[1].text.starts_with("diff --git a/b b/b\ndeleted file mode 100644\n"));
  EXPECT_NE(patches[1].text.find("\ndiff --git a/b b/b\nnew file mode 120000\n"), std::string::npos);
  EXPECT_TRUE(patches[1].text.ends_with("\\ No newline at end of file\n"));
  // The texts joined are the patch part, byte for byte.
  EXPECT_EQ(patches[0].text + patches[1].text + patches[2].text,
            kTypeChangeStash.substr(kTypeChangeStash.find("\0\0"s) + 2));
}

TEST(StashFilePatchTest, RenamesBinariesAndContentLinesThatLookLikeHeaders) {
  // A modified file with a line "diff --git x", a new binary file and a rename, as git 2.39 prints them.
  const std::string output =
      ":100644 100644 6178079 3973a11 M\0b\0:000000 100644 0000000 88768ef A\0bin.dat\0"
      ":100644 100644 7898192 7898192 R100\0a\0renamed\0\0"s
      "diff --git a/b b/b\nindex 6178079..3973a11 100644\n--- a/b\n+++ b/b\n@@ -1 +1,3 @@\n b\n+x\n+diff --git x\n"
      "diff --git a/bin.dat b/bin.dat\nnew file mode 100644\nindex 0000000..88768ef\n"
      "Binary files /dev/null and b/bin.dat differ\n"
      "diff --git a/a b/renamed\nsimilarity index 100%\nrename from a\nrename to renamed\n";
  const auto patches = StashFilePatch::parse(output);
  ASSERT_EQ(patches.size(), 3U);
  EXPECT_EQ(patches[0].file, plain("b", U'M'));
  EXPECT_TRUE(patches[0].text.ends_with("+diff --git x\n"));
  EXPECT_EQ(patches[1].file, plain("bin.dat", U'A'));
  EXPECT_EQ(patches[2].file, (FileChange{.path = "renamed", .originalPath = "a", .index = U'R', .working = U' '}));
  EXPECT_EQ(patches[2].text, "diff --git a/a b/renamed\nsimilarity index 100%\nrename from a\nrename to renamed\n");
  EXPECT_TRUE(StashFilePatch::parse("").empty());
}

TEST(StashFilePatchTest, RefusesOutputItCannotCutWhole) {
  const std::string section = "diff --git a/a b/a\n+x\n";
  const std::string record = ":100644 100644 1 2 M\0a\0"s;
  for (const std::string& bad : {
           record + section,                             // no double NUL
           ":100644 100644 1 2 R100\0a\0\0"s + section,  // a rename with one path
           "100644 100644 1 2 M\0a\0\0"s + section,      // a record without ":"
           ":100644 100644 1 2 M\0\0"s + section,        // no path
           record + "\0"s + "index 1..2\n" + section,    // a patch not beginning with a section
           record + "\0"s + section + section,           // more sections than records
           record + record + "\0"s + section,            // fewer sections than records
           record + "\0"s,                               // records without a patch
           "\0\0"s + section,                            // a patch without records
       }) {
    EXPECT_EQ(vellErrorText([&] { StashFilePatch::parse(bad); }), "无法按文件读取储藏差异。") << bad;
  }
  // A type change whose second section is another file's is cut as two records would be.
  EXPECT_EQ(vellErrorText([&] { StashFilePatch::parse(":1 2 3 4 T\0a\0\0"s + section + "diff --git a/b b/b\n+y\n"); }),
            "无法按文件读取储藏差异。");
}

}  // namespace
}  // namespace vell
