#include <gtest/gtest.h>

#include <string>

#include "core/model/git_parser.hpp"

namespace vell {
namespace {

using namespace std::string_literals;

FileChange plain(std::string path, char32_t letter) {
  return FileChange{.path = std::move(path), .originalPath = std::nullopt, .index = letter, .working = U' '};
}

FileChange moved(std::string from, std::string to, char32_t letter) {
  return FileChange{.path = std::move(to), .originalPath = std::move(from), .index = letter, .working = U' '};
}

TEST(NameStatusParserTest, ReadsGitListing) {
  // `git diff-tree --root --no-commit-id --name-status -r -z -M -C` of a rename, a change, a copy and a
  // type change (file to link), as git 2.39 prints it.
  const auto changes = GitParser::nameStatus("R094\0a\0b\0M\0c\0C100\0c\0c2\0T\0t\0"s);
  EXPECT_EQ(changes, (std::vector<FileChange>{moved("a", "b", U'R'), plain("c", U'M'), moved("c", "c2", U'C'),
                                              plain("t", U'T')}));
  // Listed changes count as staged only, as the client's file view expects.
  EXPECT_TRUE(changes[0].staged());
  EXPECT_FALSE(changes[0].unstaged());
  EXPECT_FALSE(changes[0].untracked());
}

TEST(NameStatusParserTest, ToleratesMalformedListings) {
  struct Case {
    std::string output;
    std::vector<FileChange> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"M"s, {}},                                                      // fewer than two fields
      {"\0\0\0"s, {}},                                                 // empty pieces only
      {"A\0x\0M"s, {plain("x", U'A')}},                                // an odd trailing field is dropped
      {"M\0a\0R087\0old\0"s, {plain("a", U'M'), plain("old", U'R')}},  // a rename missing its new path
      {"A\0\0x\0\0"s, {plain("x", U'A')}},                             // empty pieces between fields are skipped
      {"R100\0o\0n\0D\0gone"s, {moved("o", "n", U'R'), plain("gone", U'D')}},  // no final NUL needed
      {"\xE9\0x\0"s, {plain("x", U'\u00E9')}},  // a status byte above 127 as its code point
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GitParser::nameStatus(c.output), c.expected) << testing::PrintToString(c.output);
  }
}

TEST(NameStatusParserTest, KeepsPathBytes) {
  // Names that are not UTF-8, and names with spaces and line feeds, come back exactly as git wrote them.
  const auto changes = GitParser::nameStatus("A\0caf\xE9\0R100\0old name\0new\nname\0"s);
  ASSERT_EQ(changes.size(), 2U);
  EXPECT_EQ(changes[0].path, "caf\xE9");
  EXPECT_EQ(changes[1].originalPath, "old name");
  EXPECT_EQ(changes[1].path, "new\nname");
}

}  // namespace
}  // namespace vell
